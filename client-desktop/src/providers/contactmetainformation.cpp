/*
 * Orders contacts by name, with the id settling names that differ at most in case.
 */
#include "providers/contactmetainformation.h"

bool contactItemLess(const ContactMetaInformation& a, const ContactMetaInformation& b)
{
    const int byName = QString::compare(a.name, b.name, Qt::CaseInsensitive);
    if (byName != 0)
        return byName < 0;
    return a.id < b.id;
}
