/*
 * Translates language codes between their two-letter and three-letter forms and gives each
 * language a display name. Constant tables are copied once into maps by the constructor of a
 * process-wide instance, which is built on first use. Three-letter codes are held in their
 * bibliographic form, so that form is the common key: two-letter codes map to it, terminology
 * codes are converted to it, and names are stored under it. The look-up methods shown only read
 * the maps, so once the instance is built they need no lock among themselves.
 */
#include "Library/Records/LanguageCodes.h"

#include <mutex>

#include "UnicodeUtils.h"

namespace
{
// One language with both of its codes. The three-letter code links the two maps built from a row:
// it is the value in the first and the key in the second.
struct LanguageRow
{
  const char* two;
  const char* three;
  const char* name;
};

// A plain pair used by three tables. The value is a display name in the first of them and a
// bibliographic language code in the other two.
struct CodeName
{
  const char* code;
  const char* value;
};

// Every ISO 639-1 code with its ISO 639-2 bibliographic code and the
// language's name as written in that language. Names in Arabic script that
// follow a form in another script end in a left-to-right mark, which belongs
// to the name: it keeps the list readable when shown inside left-to-right text.
const LanguageRow kLanguages[] = {
  {"aa", "aar", "Afaraf"},
  {"ab", "abk", "аҧсуа"},
  {"ae", "ave", "avesta"},
  {"af", "afr", "Afrikaans"},
  {"ak", "aka", "Akan"},
  {"am", "amh", "አማርኛ"},
  {"an", "arg", "Aragonés"},
  {"ar", "ara", "العربية"},
  {"as", "asm", "অসমীয়া"},
  {"av", "ava", "авар мацӀ, магӀарул мацӀ"},
  {"ay", "aym", "aymar aru"},
  {"az", "aze", "azərbaycan dili"},
  {"ba", "bak", "башҡорт теле"},
  {"be", "bel", "Беларуская"},
  {"bg", "bul", "български език"},
  {"bh", "bih", "भोजपुरी"},
  {"bi", "bis", "Bislama"},
  {"bm", "bam", "bamanankan"},
  {"bn", "ben", "বাংলা"},
  {"bo", "tib", "བོད་ཡིག"},
  {"br", "bre", "brezhoneg"},
  {"bs", "bos", "bosanski jezik"},
  {"ca", "cat", "Català"},
  {"ce", "che", "нохчийн мотт"},
  {"ch", "cha", "Chamoru"},
  {"co", "cos", "corsu, lingua corsa"},
  {"cr", "cre", "ᓀᐦᐃᔭᐍᐏᐣ"},
  {"cs", "cze", "Česky"},
  {"cu", "chu", "ѩзыкъ словѣньскъ"},
  {"cv", "chv", "чӑваш чӗлхи"},
  {"cy", "wel", "Cymraeg"},
  {"da", "dan", "Dansk"},
  {"de", "ger", "Deutsch"},
  {"dv", "div", "ދިވެހި"},
  {"dz", "dzo", "རྫོང་ཁ"},
  {"ee", "ewe", "Eʋegbe"},
  {"el", "gre", "Ελληνικά"},
  {"en", "eng", "English"},
  {"eo", "epo", "Esperanto"},
  {"es", "spa", "Español"},
  {"et", "est", "eesti, eesti keel"},
  {"eu", "baq", "euskara, euskera"},
  {"fa", "per", "فارسی"},
  {"ff", "ful", "Fulfulde, Pulaar, Pular"},
  {"fi", "fin", "Suomi"},
  {"fj", "fij", "vosa Vakaviti"},
  {"fo", "fao", "føroyskt"},
  {"fr", "fre", "Français"},
  {"fy", "fry", "Frysk"},
  {"ga", "gle", "Gaeilge"},
  {"gd", "gla", "Gàidhlig"},
  {"gl", "glg", "Galego"},
  {"gn", "grn", "Avañe'ẽ"},
  {"gu", "guj", "ગુજરાતી"},
  {"gv", "glv", "Gaelg, Gailck"},
  {"ha", "hau", "Hausa, هَوُسَ"},
  {"he", "heb", "עברית"},
  {"hi", "hin", "हिन्दी, हिंदी"},
  {"ho", "hmo", "Hiri Motu"},
  {"hr", "hrv", "hrvatski"},
  {"ht", "hat", "Kreyòl ayisyen"},
  {"hu", "hun", "Magyar"},
  {"hy", "arm", "Հայերեն"},
  {"hz", "her", "Otjiherero"},
  {"ia", "ina", "Interlingua"},
  {"id", "ind", "Bahasa Indonesia"},
  {"ie", "ile", "Originally called Occidental; then Interlingue after WWII"},
  {"ig", "ibo", "Asụsụ Igbo"},
  {"ii", "iii", "ꆈꌠ꒿ Nuosuhxop"},
  {"ik", "ipk", "Iñupiaq, Iñupiatun"},
  {"io", "ido", "Ido"},
  {"is", "ice", "Íslenska"},
  {"it", "ita", "Italiano"},
  {"iu", "iku", "ᐃᓄᒃᑎᑐᑦ"},
  {"ja", "jpn", "日本語"},
  {"jv", "jav", "basa Jawa"},
  {"ka", "geo", "ქართული"},
  {"kg", "kon", "KiKongo"},
  {"ki", "kik", "Gĩkũyũ"},
  {"kj", "kua", "Kuanyama"},
  {"kk", "kaz", "Қазақ тілі"},
  {"kl", "kal", "kalaallisut, kalaallit oqaasii"},
  {"km", "khm", "ភាសាខ្មែរ"},
  {"kn", "kan", "ಕನ್ನಡ"},
  {"ko", "kor", "한국어"},
  {"kr", "kau", "Kanuri"},
  {"ks", "kas", "कश्मीरी, كشميري" "\u200E"},
  {"ku", "kur", "Kurdî, كوردی" "\u200E"},
  {"kv", "kom", "коми кыв"},
  {"kw", "cor", "Kernewek"},
  {"ky", "kir", "кыргыз тили"},
  {"la", "lat", "latine, lingua latina"},
  {"lb", "ltz", "Lëtzebuergesch"},
  {"lg", "lug", "Luganda"},
  {"li", "lim", "Limburgs"},
  {"ln", "lin", "Lingála"},
  {"lo", "lao", "ພາສາລາວ"},
  {"lt", "lit", "lietuvių kalba"},
  {"lu", "lub", "Kiluba"},
  {"lv", "lav", "latviešu valoda"},
  {"mg", "mlg", "Malagasy fiteny"},
  {"mh", "mah", "Kajin M̧ajeļ"},
  {"mi", "mao", "te reo Māori"},
  {"mk", "mac", "македонски јазик"},
  {"ml", "mal", "മലയാളം"},
  {"mn", "mon", "монгол"},
  {"mr", "mar", "मराठी"},
  {"ms", "may", "bahasa Melayu, بهاس ملايو" "\u200E"},
  {"mt", "mlt", "Malti"},
  {"my", "bur", "ဗမာစာ"},
  {"na", "nau", "Ekakairũ Naoero"},
  {"nb", "nob", "Norsk bokmål"},
  {"nd", "nde", "isiNdebele"},
  {"ne", "nep", "नेपाली"},
  {"ng", "ndo", "Owambo"},
  {"nl", "dut", "Nederlands"},
  {"nn", "nno", "Norsk nynorsk"},
  {"no", "nor", "Norsk"},
  {"nr", "nbl", "isiNdebele"},
  {"nv", "nav", "Diné bizaad, Dinékʼehǰí"},
  {"ny", "nya", "chiCheŵa, chinyanja"},
  {"oc", "oci", "Occitan"},
  {"oj", "oji", "ᐊᓂᔑᓈᐯᒧᐎᓐ"},
  {"om", "orm", "Afaan Oromoo"},
  {"or", "ori", "ଓଡ଼ିଆ"},
  {"os", "oss", "ирон æвзаг"},
  {"pa", "pan", "ਪੰਜਾਬੀ, پنجابی" "\u200E"},
  {"pi", "pli", "पाऴि"},
  {"pl", "pol", "polski"},
  {"ps", "pus", "پښتو"},
  {"pt", "por", "Português"},
  {"qu", "que", "Runa Simi, Kichwa"},
  {"rm", "roh", "rumantsch grischun"},
  {"rn", "run", "kiRundi"},
  {"ro", "rum", "Română"},
  {"ru", "rus", "русский язык"},
  {"rw", "kin", "Ikinyarwanda"},
  {"sa", "san", "संस्कृतम्"},
  {"sc", "srd", "sardu"},
  {"sd", "snd", "सिन्धी, سنڌي، سندھی" "\u200E"},
  {"se", "sme", "Davvisámegiella"},
  {"sg", "sag", "yângâ tî sängö"},
  {"si", "sin", "සිංහල"},
  {"sk", "slo", "slovenčina"},
  {"sl", "slv", "slovenščina"},
  {"sm", "smo", "gagana faa Samoa"},
  {"sn", "sna", "chiShona"},
  {"so", "som", "Soomaaliga, af Soomaali"},
  {"sq", "alb", "Shqip"},
  {"sr", "srp", "српски језик"},
  {"ss", "ssw", "SiSwati"},
  {"st", "sot", "Sesotho"},
  {"su", "sun", "Basa Sunda"},
  {"sv", "swe", "Svenska"},
  {"sw", "swa", "Kiswahili"},
  {"ta", "tam", "தமிழ்"},
  {"te", "tel", "తెలుగు"},
  {"tg", "tgk", "тоҷикӣ, toğikī, تاجیکی" "\u200E"},
  {"th", "tha", "ไทย"},
  {"ti", "tir", "ትግርኛ"},
  {"tk", "tuk", "Türkmen, Түркмен"},
  {"tl", "tgl", "Wikang Tagalog"},
  {"tn", "tsn", "Setswana"},
  {"to", "ton", "faka Tonga"},
  {"tr", "tur", "Türkçe"},
  {"ts", "tso", "Xitsonga"},
  {"tt", "tat", "татарча, tatarça, تاتارچا" "\u200E"},
  {"tw", "twi", "Twi"},
  {"ty", "tah", "Reo Tahiti"},
  {"ug", "uig", "Uyƣurqə, ئۇيغۇرچە" "\u200E"},
  {"uk", "ukr", "українська"},
  {"ur", "urd", "اردو"},
  {"uz", "uzb", "O'zbek, Ўзбек, أۇزبېك" "\u200E"},
  {"ve", "ven", "Tshivenḓa"},
  {"vi", "vie", "Tiếng Việt"},
  {"vo", "vol", "Volapük"},
  {"wa", "wln", "Walon"},
  {"wo", "wol", "Wollof"},
  {"xh", "xho", "isiXhosa"},
  {"yi", "yid", "ייִדיש"},
  {"yo", "yor", "Yorùbá"},
  {"za", "zha", "Saɯ cueŋƅ, Saw cuengh"},
  {"zh", "chi", "中文"},
  {"zu", "zul", "isiZulu"},
};

// The codes of ISO 639-2 that have no two-letter form, with this table's
// own labels: "enm" stands for English that is not localised.
const CodeName kCodesWithoutTwoLetters[] = {
  {"enm", "English (Unlocalized)"},
  {"mis", "Uncoded Language"},
  {"mul", "Multiple Languages"},
  {"und", "Undetermined Language"},
  {"zxx", "Not Applicable"},
};

// Lists only the languages whose two ISO 639-2 codes differ. A code missing here, such as "eng",
// counts as already normalised. Each value must appear as a three-letter code in kLanguages, or
// the name look-up would fail for it: "deu" becomes "ger", which is the key of "Deutsch".
const CodeName kTerminologyToBibliographic[] = {
  {"bod", "tib"},
  {"ces", "cze"},
  {"cym", "wel"},
  {"deu", "ger"},
  {"ell", "gre"},
  {"eus", "baq"},
  {"fas", "per"},
  {"fra", "fre"},
  {"hye", "arm"},
  {"isl", "ice"},
  {"kat", "geo"},
  {"mkd", "mac"},
  {"mri", "mao"},
  {"msa", "may"},
  {"mya", "bur"},
  {"nld", "dut"},
  {"ron", "rum"},
  {"slk", "slo"},
  {"sqi", "alb"},
  {"zho", "chi"},
};

// Maps three-letter country codes to one language each, even where a country has several: "che"
// and "bel" both give "fre". Country and language codes overlap with different meanings, so this
// table must not be merged with the others. Here "per" is Peru and gives "spa", while in
// kLanguages it is Persian; "ind" gives "hin" here but is Indonesian there. The languages are
// written in bibliographic form, so they can be passed on to the name look-up.
const CodeName kCountryLanguages[] = {
  {"abw", "dut"}, {"aia", "eng"}, {"are", "ara"}, {"arg", "spa"}, {"atg", "eng"}, {"aus", "eng"}, {"aut", "ger"},
  {"bel", "fre"}, {"bes", "dut"}, {"bgr", "bul"}, {"bhr", "ara"}, {"bhs", "eng"}, {"blz", "eng"}, {"bmu", "eng"},
  {"bra", "por"}, {"brb", "eng"}, {"can", "eng"}, {"che", "fre"}, {"chl", "spa"}, {"chn", "chi"}, {"col", "spa"},
  {"cri", "spa"}, {"cuw", "dut"}, {"cym", "eng"}, {"cze", "cze"}, {"deu", "ger"}, {"dma", "eng"}, {"dnk", "dan"},
  {"dom", "eng"}, {"ecu", "spa"}, {"esp", "spa"}, {"est", "est"}, {"fin", "fin"}, {"fra", "fre"}, {"gbr", "eng"},
  {"grd", "eng"}, {"gtm", "spa"}, {"guy", "eng"}, {"hnd", "spa"}, {"hrv", "hrv"}, {"idn", "ind"}, {"ind", "hin"},
  {"irl", "eng"}, {"ita", "ita"}, {"jam", "eng"}, {"jpn", "jpn"}, {"kna", "eng"}, {"kwt", "ara"}, {"lca", "eng"},
  {"ltu", "lit"}, {"lux", "fre"}, {"lva", "lav"}, {"maf", "dut"}, {"mex", "spa"}, {"nld", "dut"}, {"nor", "nor"},
  {"nzl", "eng"}, {"pan", "spa"}, {"per", "spa"}, {"pol", "pol"}, {"pri", "spa"}, {"prt", "por"}, {"qat", "ara"},
  {"rou", "rum"}, {"rus", "rus"}, {"sau", "ara"}, {"svk", "slo"}, {"svn", "slv"}, {"swe", "swe"}, {"tca", "eng"},
  {"tto", "eng"}, {"tur", "tur"}, {"ukr", "ukr"}, {"ury", "spa"}, {"usa", "eng"}, {"vct", "eng"}, {"ven", "spa"},
  {"vgb", "eng"},
};
} // namespace

LanguageCodes::LanguageCodes()
{
  // Each row feeds two maps: "de" leads to "ger", and "ger" leads to "Deutsch". Assignment by key
  // means that a repeated code would silently replace the earlier entry, so codes must stay unique
  // within the table.
  for (const LanguageRow& row : kLanguages)
  {
    m_twoToThreeMap[row.two] = row.three;
    m_threeToNameMap[row.three] = row.name;
  }
  // These codes share the name map with the ordinary languages but get no entry in the two-letter
  // map. "und" therefore has a name, though no two-letter code leads to it.
  for (const CodeName& row : kCodesWithoutTwoLetters)
    m_threeToNameMap[row.code] = row.value;
  // Kept apart from the name map, so that a language has its name stored once, under the
  // bibliographic code, and the terminology code reaches it by way of this map.
  for (const CodeName& row : kTerminologyToBibliographic)
    m_threeTeeToThreeBeeMap[row.code] = row.value;
  // Keys are lower-case country codes, as in the table, so a search of this map has to use lower
  // case too.
  for (const CodeName& row : kCountryLanguages)
    m_countryToThreeMap[row.code] = row.value;
}

LanguageCodes::~LanguageCodes() = default;

LanguageCodes& LanguageCodes::Get()
{
  return GetSingleton();
}

LanguageCodes& LanguageCodes::GetSingleton()
{
  // call_once leaves the flag unset when the construction throws, so the next
  // caller builds the table again.
  static std::once_flag s_once;
  // Threads that arrive during the construction wait here until it is finished. Later calls pass
  // straight through and are sure to see the completed maps.
  std::call_once(s_once, &LanguageCodes::CreateSingletonStatic);
  // The pointer is null until the call above has succeeded, so it must not be dereferenced before
  // it. When the construction throws, the exception leaves through call_once and this line is not
  // reached.
  return *GetSingletonPointerRef();
}

void LanguageCodes::CreateSingletonStatic()
{
  // The pointer is assigned only after the constructor has returned, so a failed construction
  // leaves it null. The object is made with new rather than as a static object, so program exit
  // runs no destructor for it, and code that runs late in the shutdown can still look up
  // languages.
  GetSingletonPointerRef() = new LanguageCodes();
}

// Returns a reference to the pointer itself, so that CreateSingletonStatic can set it and
// GetSingleton can read it through the same function.
LanguageCodes*& LanguageCodes::GetSingletonPointerRef()
{
  // A local static with a constant initialiser is null before any code runs, so a first call made
  // while other static objects are being set up works as well.
  static LanguageCodes* s_instance = nullptr;
  return s_instance;
}

std::string LanguageCodes::getThreeFromTwo(const std::string& lang) const
{
  // Case is folded first because the keys are lower case: "EN" finds "eng". Using find rather than
  // the index operator keeps the method const and adds no empty entry for an unknown code.
  auto found = m_twoToThreeMap.find(toLower(lang));
  // An unknown code gives an empty string, and so does a code that already has three letters:
  // "eng" is not a key of this map.
  return found == m_twoToThreeMap.end() ? std::string() : found->second;
}

// Folds the case and then swaps a terminology code for its bibliographic one: "DEU" becomes "deu"
// and then "ger". Anything else comes back in lower case without a check that it exists, so "ENG"
// gives "eng", "en" stays "en" and an empty string stays empty.
std::string LanguageCodes::getNormalizedThree(const std::string& code) const
{
  std::string lower = toLower(code);
  auto found = m_threeTeeToThreeBeeMap.find(lower);
  return found == m_threeTeeToThreeBeeMap.end() ? lower : found->second;
}

std::string LanguageCodes::getNameFromCode(const std::string& code) const
{
  // Normalising first lets both three-letter forms reach the same name: "fra" and "fre" both give
  // "Français". Two-letter codes are not keys here, so "fr" has to go through getThreeFromTwo
  // before it can be named.
  auto found = m_threeToNameMap.find(getNormalizedThree(code));
  // An unknown code is returned exactly as the caller wrote it, not in its normalised form, so
  // "QQQ" stays "QQQ". The result is thus empty only for an empty code, but a caller cannot tell
  // from it alone whether a name was found.
  return found == m_threeToNameMap.end() ? code : found->second;
}
