/*
 * Asks the server on this machine, by item id, to process one picture, and drops whatever status
 * comes back.
 */
#include "IVA/ImaggaRequestHandler.h"

#include <string>

#include "CommonNetwork.h"
#include "HttpClient.h"

void ImaggaRequestHandler::ProcessImageAsync(int metadataItemID)
{
  const std::string url = GetLoopbackUrl("/services/imagga/process/" + std::to_string(metadataItemID), GetServerPort());
  HttpClient::Put(url, 90, HttpClient::GetLocalHeaders(), nullptr, nullptr, true, "", "", "");
}
