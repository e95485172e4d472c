/*
 * Offers one overloaded name() for the account enumerations, so a log line uses the same call
 * whichever result it holds and the argument's type picks the table.
 */
#pragma once

// The accounts model's logging category and the names its log lines give the
// account enumerations.

#include "core/models/accountsignintype.h"
#include "core/models/accountstateresult.h"
#include "core/models/codeverificationresult.h"
#include "core/models/newaccountresult.h"
#include "core/models/opresult.h"
#include "core/models/reauthorizereason.h"
#include "core/models/renewkeypairsresult.h"
#include "core/models/set2fakeyresult.h"
#include "core/models/signinresult.h"

#include <QLoggingCategory>
#include <QString>

// "c.accnt.md"
Q_DECLARE_LOGGING_CATEGORY(lcAccountsModel)

namespace AccountsModelNames {

// A value outside the known names does not fail but gives a text such as
// "::CoreApi::AccountStateResult(<Invalid>)", so the result can go straight into a log line
// without a check.
QString name(CoreApi::AccountStateResult value);
QString name(CoreApi::SignInResult value);
QString name(CoreApi::RenewKeyPairsResult value);
QString name(CoreApi::NewAccountResult value);
QString name(CoreApi::CodeVerificationResult value);
QString name(CoreApi::OpResult value);
QString name(CoreApi::Set2FAKeyResult value);
QString name(CoreApi::ReauthorizeReason value);
QString name(CoreApi::AccountSignInType value);

}  // namespace AccountsModelNames
