/*
 * Forward declarations let headers hold and pass shared pointers to the model's classes without
 * including their definitions. Code that creates or dereferences an object still needs the header
 * that defines its class. ZarnObject is declared without a pointer alias.
 */
#pragma once
// Shared-pointer names of the server client model, for lean headers.

#include <memory>
#include <string>
#include <utility>
#include <vector>

class ZarnClient;
class ZarnObject;
class ZarnContainer;
class ZarnItem;
class ZarnMedia;
class ZarnPart;
class ZarnStream;
class ZarnTag;
class ZarnLocation;
class ZarnThumb;
class ZarnPackage;

typedef std::shared_ptr<ZarnClient> ZarnClientPtr;
typedef std::shared_ptr<ZarnContainer> ZarnContainerPtr;
typedef std::shared_ptr<ZarnItem> ZarnItemPtr;
typedef std::shared_ptr<ZarnMedia> ZarnMediaPtr;
typedef std::shared_ptr<ZarnPart> ZarnPartPtr;
typedef std::shared_ptr<ZarnStream> ZarnStreamPtr;
typedef std::shared_ptr<ZarnTag> ZarnTagPtr;
typedef std::shared_ptr<ZarnLocation> ZarnLocationPtr;
typedef std::shared_ptr<ZarnThumb> ZarnThumbPtr;
typedef std::shared_ptr<ZarnPackage> ZarnPackagePtr;
