/*
 * Keeps one process-wide pointer to the client constructed last; only that client's destructor
 * clears it.
 */
#include "iuiclient.h"

namespace {
IUiClient* currentUiClient = nullptr;
}  // namespace

IUiClient* IUiClient::instance()
{
    return currentUiClient;
}

IUiClient::IUiClient()
{
    currentUiClient = this;
}

IUiClient::~IUiClient()
{
    if (currentUiClient == this)
        currentUiClient = nullptr;
}
