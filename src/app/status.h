// Status codes: returned up the call chain and used as the exit status.
#pragma once

namespace quv {

enum Status : int {
    ST_OK = 0,
    ST_USAGE = 1,
    ST_CANT_OPEN_IN = 2,
    ST_UNKNOWN_TYPE = 3,
    ST_CANT_OPEN_OUT = 4,
    ST_USER_ABORT = 5,
    ST_SAME_NAME = 6,
    ST_BAD_FORMAT = 7,
    ST_WRITE_ERROR = 8,
    // Not an exit status: standard input ended before the overwrite question
    // was answered. Reported to the user as ST_USER_ABORT.
    ST_NO_ANSWER = 9,
    // Nor these: the output was converted and is in place, but -k could not
    // read the input's time (exit 2) or set the output's (exit 4). No message.
    ST_STAMP_NOT_READ = 10,
    ST_STAMP_NOT_SET = 11,
};

}  // namespace quv
