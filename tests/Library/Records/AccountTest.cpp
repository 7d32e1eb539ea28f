// Accounts against the real template database: finders, find-or-create with
// the caller's id, the process-wide cache, the password digest the server
// shares, the row's NULL rules and the serialised element.
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Crypto/CryptoHash.h"
#include "HTTP/HttpRequest.h"
#include "Library/Records/Account.h"
#include "SerializationFormatter.h"
#include "tests/Library/MediaLibraryFixture.h"

namespace
{
// Checks how accounts are stored, found, cached, hashed and written as XML. The database tests go
// through this fixture: they change rows with plain SQL behind the Account class, call its finders
// or save, and then read the columns back, so object and row are compared separately. The account
// cache and the observer list are static members shared by the whole process, so the fixture
// empties the cache before each test, and the test that registers an observer takes it off itself.
// The password and serialisation tests work on Account objects in memory and need no fixture.
class AccountTest : public zarn_test::MediaLibraryTest
{
protected:
  void SetUp() override
  {
    std::lock_guard<std::mutex> lock(Account::g_cacheMutex);
    // An account cached by an earlier test would otherwise be returned here for an id whose row
    // this test's database may not hold.
    Account::g_cachedAccounts.clear();
  }
  // Reads one column of one account as text, where SQL NULL comes back as "NULL". The name is
  // pasted into the SQL, so pass only literal column names.
  std::string column(const std::string& name, int id)
  {
    return value("select " + name + " from accounts where id=" + std::to_string(id));
  }
};

// Tells inserts from updates: a first save must reach onAdd, and a save of a loaded account
// onUpdate.
class CountingObserver : public ListObserver<Account>
{
public:
  void onAdd(const AccountPtr&) override { ++adds; }
  void onRemove(const AccountPtr&) override {}
  void onUpdate(const AccountPtr&) override { ++updates; }
  int adds = 0;
  int updates = 0;
};

TEST_F(AccountTest, SaveFindAndTheNullRules)
{
  auto observer = std::make_shared<CountingObserver>();
  Account::g_observers.registerObserver(observer);
  auto account = std::make_shared<Account>();
  account->name = "Ada";
  // -1 stands for "not set": it is stored as NULL, which then loads as 0, so the value does not
  // survive a round trip.
  account->subtitleMode = -1;
  account->autoSelectAudio = true;
  account->defaultAudioLanguage = "fr";
  account->save(db);
  ASSERT_GT(account->id, 0);
  EXPECT_EQ(1, observer->adds);
  EXPECT_EQ("NULL", column("auto_select_subtitle", account->id));
  EXPECT_EQ("1", column("auto_select_audio", account->id));
  EXPECT_EQ(column("created_at", account->id), column("updated_at", account->id));

  AccountPtr found = Account::Find(db, account->id);
  ASSERT_TRUE(found);
  EXPECT_EQ(0, found->subtitleMode) << "NULL loads as 0";
  EXPECT_TRUE(found->autoSelectAudio);
  EXPECT_EQ("fr", found->defaultAudioLanguage);
  EXPECT_EQ("", found->salt);
  EXPECT_FALSE(Account::Find(db, account->id + 100));

  const std::string created = column("created_at", account->id);
  // A creation time far in the past shows whether the later save rewrites it, and 7 shows that the
  // flag is not compared with 1.
  run("update accounts set created_at='2001-01-01 00:00:00', auto_select_audio=7 where id=" +
      std::to_string(account->id));
  found = Account::Find(db, account->id);
  EXPECT_TRUE(found->autoSelectAudio) << "any non-zero value is true";
  found->save(db);
  EXPECT_EQ(1, observer->updates);
  EXPECT_EQ("2001-01-01 00:00:00", column("created_at", account->id)) << "an update keeps the creation time";
  Account::g_observers.deregisterObserver(observer);

  // The row holds "Ada", so this match ignores case.
  EXPECT_EQ(account->id, Account::FindByName(db, "ADA")->id);
  EXPECT_FALSE(Account::FindByName(db, "Bea"));
}

TEST_F(AccountTest, FindOrCreateTakesTheCallersIdAndRenamesOnlyForANewName)
{
  run("delete from accounts");
  AccountPtr created = Account::FindOrCreate(db, 42, "Cleo");
  ASSERT_TRUE(created);
  EXPECT_EQ(42, created->id);
  EXPECT_EQ("1", value("select count(*) from accounts where id=42 and name='Cleo' and auto_select_subtitle=1 "
                       "and auto_select_audio=1 and default_audio_language='' and default_subtitle_language='' "
                       "and hashed_password='' and created_at=updated_at"));
  EXPECT_EQ(1, count("accounts"));

  // Backdating makes any write visible; the stored times have whole seconds, so a write within the
  // same second could go unnoticed.
  run("update accounts set updated_at='2001-01-01 00:00:00'");
  // An empty name means the caller knows none, and the stored one is kept.
  EXPECT_EQ("Cleo", Account::FindOrCreate(db, 42, "")->name);
  EXPECT_EQ("Cleo", Account::FindOrCreate(db, 42, "Cleo")->name);
  EXPECT_EQ("2001-01-01 00:00:00", column("updated_at", 42)) << "nothing written";
  EXPECT_EQ("Dora", Account::FindOrCreate(db, 42, "Dora")->name);
  EXPECT_EQ("Dora", column("name", 42));
  EXPECT_NE("2001-01-01 00:00:00", column("updated_at", 42));

  std::vector<AccountPtr> all;
  Account::FindOrCreate(db, 3, "Three");
  Account::FindOrCreate(db, 1, "One");
  Account::FindAll(db, all);
  EXPECT_EQ(3u, all.size());
}

TEST_F(AccountTest, TheCacheAnswersTheSameObjectWithoutTheDatabase)
{
  run("delete from accounts");
  AccountPtr first = Account::FindOrCreateWithCache(5, "Eve");
  run("delete from accounts"); // the cache must not look again
  AccountPtr second = Account::FindOrCreateWithCache(5, "Eve");
  EXPECT_EQ(first.get(), second.get());
  EXPECT_EQ(0, count("accounts"));

  // A cached id under a different name is not a hit: the call goes to the database, writes the row
  // again and returns a new object, which then takes the old one's place in the cache.
  AccountPtr renamed = Account::FindOrCreateWithCache(5, "Fay");
  EXPECT_NE(first.get(), renamed.get());
  EXPECT_EQ("Fay", column("name", 5));
  EXPECT_EQ(renamed.get(), Account::FindOrCreateWithCache(5, "Fay").get());

  // Threads asking at once for one new account get one row and one object.
  std::vector<AccountPtr> results(8);
  // Each thread writes only its own slot of a vector that is already full size, so the results
  // need no lock.
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&results, i] { results[i] = Account::FindOrCreateWithCache(9, "Gus"); });
  for (std::thread& thread : threads)
    thread.join();
  for (const AccountPtr& result : results)
    EXPECT_EQ(results[0].get(), result.get());
  EXPECT_EQ("1", value("select count(*) from accounts where id=9"));
}

TEST_F(AccountTest, FindAllByIDIsInIdOrder)
{
  run("delete from accounts");
  // Ids are created as 3, 1, 2 and asked for as 3, 1, so neither insertion order nor request order
  // could pass for id order.
  for (int id : {3, 1, 2})
    Account::FindOrCreate(db, id, "user" + std::to_string(id));
  std::vector<AccountPtr> accounts;
  // An empty id list selects nothing, not every account.
  Account::FindAllByID(accounts, {});
  EXPECT_TRUE(accounts.empty());
  Account::FindAllByID(accounts, {3, 1});
  ASSERT_EQ(2u, accounts.size());
  EXPECT_EQ(1, accounts[0]->id);
  EXPECT_EQ(3, accounts[1]->id);
}

TEST(AccountPasswordTest, TheDigestIsTheServersSaltedBySha1OfTheLowerCasedName)
{
  Account account;
  account.setNameAndPassword("Ada", "secret");
  // The shared format: sha1(lower(name) + sha1hex(password)), lower-case hex.
  EXPECT_EQ(CryptoHash::GetText(ALG_SHA1, "ada" + CryptoHash::GetText(ALG_SHA1, "secret")), account.hashedPassword);
  EXPECT_EQ(40u, account.hashedPassword.size());
  EXPECT_EQ(std::string::npos, account.hashedPassword.find_first_not_of("0123456789abcdef"));

  struct Case
  {
    std::string rename;
    std::string password;
    bool verifies;
  };
  for (const Case& c : std::vector<Case>{{"Ada", "secret", true},
                                         {"ADA", "secret", true},
                                         {"Ada", "Secret", false},
                                         {"Ada", "", false},
                                         {"Bea", "secret", false}})
  {
    // Only the name changes and the digest stays, so "ADA" still verifies because it lower-cases
    // to the same salt, while "Bea" fails even with the right password.
    Account copy = account;
    copy.name = c.rename;
    EXPECT_EQ(c.verifies, copy.verifyPassword(c.password)) << c.rename << " / " << c.password;
  }
  EXPECT_TRUE(account.hasPassword());

  // An empty password clears the digest instead of hashing the empty string, and an empty digest
  // then matches no password, not even the empty one.
  account.setNameAndPassword("Ada", "");
  EXPECT_FALSE(account.hasPassword());
  EXPECT_EQ("", account.hashedPassword);
  for (const char* password : {"", "secret"})
    EXPECT_FALSE(account.verifyPassword(password)) << password;
}

TEST(AccountSerializationTest, AnAccountIsOneElementWithItsKeyAndNoSecrets)
{
  Account account;
  account.id = 7;
  account.name = "Ada";
  // The digest and salt are filled in so that, if either were serialised, it would show up as an
  // extra attribute below.
  account.hashedPassword = "digest";
  account.salt = "salt";
  account.defaultAudioLanguage = "fr";
  account.defaultSubtitleLanguage = "en";
  account.autoSelectAudio = true;
  account.subtitleMode = 2;

  std::stringstream out;
  HttpRequest request{UserPtr()};
  SerializationFormatterPtr formatter = SerializationFormatter::Create(out, SERIALIZATION_XML, request);
  account.serialize(formatter);
  const std::string text = out.str();
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  ASSERT_TRUE(doc) << text;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  EXPECT_STREQ("Account", reinterpret_cast<const char*>(root->name));
  std::vector<std::string> names, values;
  for (xmlAttrPtr attribute = root->properties; attribute; attribute = attribute->next)
  {
    names.push_back(reinterpret_cast<const char*>(attribute->name));
    // libxml2 returns a newly allocated string that must be released with xmlFree, or null for an
    // attribute with an empty value.
    xmlChar* v = xmlNodeListGetString(doc, attribute->children, 1);
    values.push_back(v ? reinterpret_cast<const char*>(v) : "");
    xmlFree(v);
  }
  xmlFreeDoc(doc);
  // Whole vectors are compared, so a new, missing or reordered attribute fails the test.
  EXPECT_EQ((std::vector<std::string>{"id", "key", "name", "defaultAudioLanguage", "autoSelectAudio",
                                      "defaultSubtitleLanguage", "subtitleMode"}),
            names);
  EXPECT_EQ((std::vector<std::string>{"7", "/accounts/7", "Ada", "fr", "1", "en", "2"}), values);
}
} // namespace
