#pragma once

// The message entries live with the models; this name stays for its users.
#include "models/voicemessageentry.h"
