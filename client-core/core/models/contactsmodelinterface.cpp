/*
 * Registers three CoreApi types with Qt's meta-type system on construction, which Qt needs before
 * queued signal connections can carry their values.
 */
#include "core/models/contactsmodelinterface.h"

ContactsModelInterface::ContactsModelInterface(bool filterQueuedCalls)
    : ContactIdHashConverterInterface(filterQueuedCalls)
{
    qRegisterMetaType<CoreApi::SearchContactResult>("::CoreApi::SearchContactResult");
    qRegisterMetaType<CoreApi::ContactChangedField>("::CoreApi::ContactChangedField");
    qRegisterMetaType<CoreApi::UpdateContactResult>("::CoreApi::UpdateContactResult");
}
