#pragma once

// The link service reaches the repositories, so it lives with the services.
#include "services/applinkservice.h"
