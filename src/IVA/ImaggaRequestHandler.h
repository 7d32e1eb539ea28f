#pragma once
// Automatic tagging of photos is the running server's work, through its
// image-tagging service; the scanner only asks for it. Used through its static
// operation alone.

class ImaggaRequestHandler
{
public:
  ImaggaRequestHandler() = delete;

  // PUT "/services/imagga/process/<id>" to the running server, without a
  // body; blocks the calling thread for the exchange (at most 90 seconds).
  // A server that is not running, refuses or times out changes nothing and
  // is not reported here.
  static void ProcessImageAsync(int metadataItemID);
};
