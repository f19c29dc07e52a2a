// The severity of a log record, used as a plain integer: a smaller number is more severe
// (10 errors, 20 survivable failures, 30 warnings, 40 information, 50 standard output,
// 95 tracing). A value type; any thread.
#pragma once

// The underlying type is fixed so that every int (-1 for "the parent's level", 100, ...)
// is a valid value.
enum log_level : int
{
};
