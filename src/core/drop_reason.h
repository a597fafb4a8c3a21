// Why a received frame was not taken as the answer: one list for the interpretation, the
// master's observers and the statistics.
#pragma once

namespace orvane {

enum class DropReason {
    Late,       // an answer that came too late: when no request was outstanding, during the
                // guard time after a timeout, with the transaction identifier of an earlier
                // request, or ahead of a later answer in the same arrival
    Filtered,   // another transaction identifier (cbID), another slave (cbModbusAddress), or
                // an MBAP protocol identifier other than 0
    NotFitting, // another function code than the outstanding request's
};

} // namespace orvane
