#pragma once
// Opens, on a helper thread, the file that its owner will inspect next, while
// the owner still works on the file before it. Opening a video (the probe of
// its streams, a few decoded frames) is about half of its analysis, and the
// thread that analyses videos runs them one after another: with the next one
// opened beside its work, the thread only reads what the opening found.
//
// Its owner is the look-ahead of the thread that analyses videos
// (VideoThreadLookahead), which offers that thread's next file and takes the
// inspector when the part's analysis opens the file. A taken inspector is
// made exactly as MediaInspector::Create would have made it (under FFmpeg's
// monitor, the same log lines, the same exception for a file that cannot be
// read). Two offers are kept, the file opened next and the one after it,
// which the helper opens in turn: a third offer drops the oldest, and a take
// drops the offers made before the one it takes.
//
// The helper thread is made on the first offer and ends with stop() or the
// object; an inspector nobody took is closed on the helper then. Offer, take
// and stop are for one thread at a time (the owner's).

#include <memory>
#include <optional>
#include <string>

class MediaInspector;
typedef std::shared_ptr<MediaInspector> MediaInspectorPtr;

class InspectorAhead
{
public:
  InspectorAhead();
  ~InspectorAhead();
  InspectorAhead(const InspectorAhead&) = delete;
  InspectorAhead& operator=(const InspectorAhead&) = delete;

  // Begins making the inspector of file for metadataType on the helper, and
  // returns at once. Nothing is made when the helper thread cannot be started.
  void offer(int metadataType, const std::string& file);

  // The inspector offered for this type and file, waited for when it is still
  // being made (an inspector that came out empty is an empty pointer); what
  // its making threw is thrown here. Nothing when no such offer is under way
  // or made: the caller makes the inspector itself.
  std::optional<MediaInspectorPtr> take(int metadataType, const std::string& file);

  // Ends the helper thread, closing what nobody took; the next offer starts
  // another.
  void stop();

private:
  class Helper;
  std::unique_ptr<Helper> m_helper;
};
