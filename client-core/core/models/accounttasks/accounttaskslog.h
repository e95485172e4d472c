#pragma once

#include <QLoggingCategory>

// "c.accnt.md": the account tasks that talk to the front server.
Q_DECLARE_LOGGING_CATEGORY(lcAccountTasks)
