#pragma once

#include <QtGlobal>

// Argon2id costs of the key that wraps the container password under a PIN or
// a biometric key; by default those of the container's own password key.
struct PasswordWrapCosts
{
    quint32 timeCost = 3;
    quint32 memoryCostKiB = 4096;
    quint32 parallelism = 1;
};
