// Browsing extras: the content items of a section whose related items (the
// extras) match a filter.

#include <map>
#include <string>
#include <vector>

#include "HTTP/HttpRequest.h"
#include "Library/MediaWizard/QueryEmitter.h"
#include "Library/MetadataItem/MetadataItem.h"
#include "Library/Records/MetadataRelation.h"
#include "Library/Records/LibrarySection.h"

namespace
{
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to)
{
  // The search resumes behind the inserted text, so a replacement that itself contains from is not
  // replaced again. from must not be empty, since an empty text is found at every position.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Puts the request's arguments back however the listing ends.
class ArgumentsRestorer
{
public:
  explicit ArgumentsRestorer(HttpRequest& req) : m_req(req), m_saved(req.args) {}
  ~ArgumentsRestorer() { m_req.args = m_saved; }
  ArgumentsRestorer(const ArgumentsRestorer&) = delete;
  ArgumentsRestorer& operator=(const ArgumentsRestorer&) = delete;

private:
  HttpRequest& m_req;
  std::map<std::string, std::string> m_saved;
};
} // namespace

void MetadataRelation::FindExtrasForItem(const Database&, MediaContainer&, HttpRequest&, const MetadataItemPtr&, size_t)
{
}

// Splits the arguments into two sets and builds one query from each, swapping req.args in between
// because both builders read their filters from it.
void MetadataRelation::FindExtrasWithFilter(const Database& db, MediaContainer& container, HttpRequest& req,
                                            const std::shared_ptr<LibrarySection>& section)
{
  static const std::string kPrefix = "extra.";
  // Keyed without the prefix: "extra.type" is filed as "type", the name the query builder would
  // see in a plain request.
  std::map<std::string, std::string> relatedArgs;
  std::vector<std::string> names;
  for (const auto& [name, value] : req.args)
    if (name.compare(0, kPrefix.size(), kPrefix) == 0)
    {
      relatedArgs[name.substr(kPrefix.size())] = value;
      // Only noted here and erased after the loop, because erasing from the map while iterating
      // over it would invalidate the iterator.
      names.push_back(name);
    }

  // Has to copy the arguments before the first erase; from here on the early return and exceptions
  // restore them too.
  ArgumentsRestorer restorer(req);
  for (const std::string& name : names)
    req.args.erase(name);
  QueryEmitterPtr content = section->buildQuery(db, req, false, -1, false);
  if (!content)
    return;

  req.args = relatedArgs;
  const int accountID = req.user ? req.user->id : 0;
  QueryEmitterPtr related = LibrarySection::BuildQueryEmitter(db, -1, accountID, req.args, "", false, -1);

  std::string order = content->getOrder();
  // The content's own order wins, with "metadata_items.year" turned into "content.year"; the order
  // of the related query is used unchanged.
  if (order.empty())
    order = related->getOrder();
  else
    order = ReplaceAll(order, "metadata_items.", "content.");
  MetadataItem::FindAllRelatedContent(db, container, content, related->getCondition(), order, accountID,
                                      related->getLimit(), true);
}
