/*
 * Constructs a plain QObject, which its parent owns when one is given.
 */
#include "sharehelper.h"

ShareHelper::ShareHelper(QObject* parent)
    : QObject(parent)
{
}

ShareHelper::~ShareHelper() = default;
