/*
 * Rewrites a display name in place, and only when the validator answers something other than Ok.
 */
#include "repositories/normalizedisplayname.h"

#include "messenger/text/inputvalidators.h"

void normalizeDisplayName(QString& name)
{
    if (CoreApi::validateDisplayName(name) != CoreApi::InputValidator::Ok)
        name = CoreApi::sanitizeDisplayName(name);
}
