#include "core/models/callmodelinterface.h"

CallModelInterface::CallModelInterface(bool filterQueuedCalls)
    : CoreComponent(filterQueuedCalls)
{
    registerCallMetaTypes();
    qRegisterMetaType<CoreApi::CallState>("::CoreApi::CallState");
    qRegisterMetaType<CoreApi::CalledPartyReturnCode>("::CoreApi::CalledPartyReturnCode");
    qRegisterMetaType<CoreApi::StartNewCallResult>("::CoreApi::StartNewCallResult");
    qRegisterMetaType<CoreApi::CallState>("CallState");
    qRegisterMetaType<CoreApi::CalledPartyReturnCode>("CalledPartyReturnCode");
    qRegisterMetaType<CoreApi::StartNewCallResult>("StartNewCallResult");
    qRegisterMetaType<CoreApi::CallState2>("::CoreApi::CallState2");
    qRegisterMetaType<CoreApi::CallError>("::CoreApi::CallError");
    qRegisterMetaType<CoreApi::CallDirection>("CoreApi::CallDirection");
    qRegisterMetaType<CacheCallInfo>("CacheCallInfo");
}
