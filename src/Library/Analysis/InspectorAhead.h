#pragma once
// Opens, on a helper thread, the file that a thread will inspect next, while
// that thread still works on the file before it. Opening a video (the probe of
// its streams, a few decoded frames) is about half of its analysis, and the
// thread that analyses videos runs them one after another: with the next one
// opened beside its work, the thread only reads what the opening found.
//
// An offer belongs to the thread that makes it: only a MediaInspector::Create
// on that thread, for the same file and metadata type, takes the inspector,
// which is made exactly as that Create would have made it (under FFmpeg's
// monitor, the same log lines, the same exception for a file that cannot be
// read). A thread keeps two offers, the file it opens next and the one after
// it, which the helper opens in turn: a third offer drops the oldest, and a
// Create that takes an offer drops those made before it. The helper thread
// is made on the thread's first offer and ends with that thread; an inspector
// nobody took is closed then.

#include <memory>
#include <optional>
#include <string>

class MediaInspector;
typedef std::shared_ptr<MediaInspector> MediaInspectorPtr;

class InspectorAhead
{
public:
  // Begins making the inspector of file for metadataType on this thread's
  // helper, and returns at once. Nothing is made when the helper thread
  // cannot be started.
  static void Offer(int metadataType, const std::string& file);

  // The inspector offered for this type and file on this thread, waited for
  // when it is still being made (an inspector that came out empty is an
  // empty pointer); what its making threw is thrown here. Nothing when no
  // such offer is under way or made: the caller makes the inspector itself.
  static std::optional<MediaInspectorPtr> Take(int metadataType, const std::string& file);
};
