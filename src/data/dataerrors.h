#pragma once

#include "rtl/exceptions.h"

// A failure of the data-access layer: the journal file, a table, a column, a value or a statement.
class EDatabaseError : public Exception {
    using Exception::Exception;
};

// A write whose commit reached the server, but whose answer never came back and could not be
// learnt since: it may be in the journal or not, so it must be looked up before it is made again.
class EWriteOutcomeUnknown : public EDatabaseError {
    using EDatabaseError::EDatabaseError;
};
