// The request/wait state machine. One request is outstanding at a time; a request made
// meanwhile waits in the queue. A request is made (its frame and PDU kept as bytes), handed
// over (logged when it goes out), armed (master_timer.cpp), and ends exactly once in EndWait
// with one outcome: an answer, an exception, a failure, a timeout or a closed link. Judge and
// ApplyOutcome are the one place where what arrived becomes the end of the wait; the serial
// and network paths both hand their bytes in here.
#include "core/completeness.h"
#include "core/hex.h"
#include "core/limits.h"
#include "master/master.h"
#include "master/master_internal.h"

namespace orvane {

using namespace detail;

namespace {

// The unit identifier and PDU of a whole frame the user composed, and its MBAP identifier
// (-1 without).
std::pair<std::string, int> PduOfComposedFrame(WorkMode mode, const std::string& frameHex) {
    const std::string bytes = ReceivedHexToBytes(frameHex).Bytes;
    switch (EnvelopeOf(mode)) {
    case Envelope::Mbap:
        if (bytes.size() < kMbapHeaderBytes) {
            return {std::string(), -1};
        }
        return {bytes.substr(kMbapHeaderBytes),
                static_cast<unsigned char>(bytes[0]) * 256 + static_cast<unsigned char>(bytes[1])};
    case Envelope::Crc:
        return {bytes.size() > 2 ? bytes.substr(0, bytes.size() - 2) : std::string(), -1};
    case Envelope::AsciiLrc:
        break;
    }
    // Colon, the hex characters of address and PDU, two LRC characters, CR LF.
    if (bytes.size() < 7 || bytes[0] != ':') {
        return {std::string(), -1};
    }
    return {ReceivedHexToBytes(std::string_view(bytes).substr(1, bytes.size() - 5)).Bytes, -1};
}

} // namespace

// ---------------------------------------------------------------- requests

int TModbusMaster::NextTransId(int edtId) {
    edtId &= 0xFFFF;
    if (edtId != tidBase_) {
        tidBase_ = edtId;
        tidNext_ = edtId;
    }
    const int id = tidNext_;
    tidNext_ = (tidNext_ + 1) & 0xFFFF;
    return id;
}

// The identifier of a request that ended without its answer (timeout, failure, closed link):
// its answer may still come, and must then be recognised as late, for a bounded time. The
// identifiers of answered requests are not kept, so a slave that answers every request with
// one fixed identifier instead of echoing it still works.
void TModbusMaster::RememberUnanswered(int id) {
    if (id < 0) {
        return;
    }
    earlierIds_.set(static_cast<std::size_t>(id));
    earlierOrder_.emplace_back(id, Clock::now());
    while (earlierOrder_.size() > kEarlierIds) {
        earlierIds_.reset(static_cast<std::size_t>(earlierOrder_.front().first));
        earlierOrder_.pop_front();
    }
}

// A late answer comes within a few response timeouts of its request's end, or never: an
// identifier older than that is free again (a slave that answers with identifier 0 to every
// request is not lost for good after one timeout).
void TModbusMaster::PruneEarlierIds(Clock::time_point now) {
    const auto keep = 3 * std::chrono::milliseconds(std::max(1, Config.RequestTimeout));
    while (!earlierOrder_.empty() && now - earlierOrder_.front().second > keep) {
        earlierIds_.reset(static_cast<std::size_t>(earlierOrder_.front().first));
        earlierOrder_.pop_front();
    }
}

// A closed link carries no late answer into the next one.
void TModbusMaster::ForgetEarlierIds() {
    earlierIds_.reset();
    earlierOrder_.clear();
    fixedTransId_ = false;
    foreignId_ = -1;
    foreignFor_ = -1;
}

// A slave that answers two requests in a row with one identifier that is neither request's
// answers with a fixed identifier.
bool TModbusMaster::NoteAnswerIds(const ResponseOutcome& out) {
    if (fixedTransId_ || !outstanding_ || EnvelopeOf(Mode()) != Envelope::Mbap || cbID) {
        return false;
    }
    const int request = outstanding_->Request.TransId;
    auto note = [&](int id) {
        if (id < 0 || id == request) {
            return;
        }
        if (id == foreignId_ && foreignFor_ >= 0 && foreignFor_ != request) {
            fixedTransId_ = true;
        }
        foreignId_ = id;
        foreignFor_ = request;
    };
    for (std::size_t i = 0; i < out.Drops.size() && i < out.DropTransIds.size(); ++i) {
        if (out.Drops[i] == DropReason::Late) {
            note(out.DropTransIds[i]);
        }
    }
    if (out.Kind != ResponseKind::Waiting) {
        note(out.AnswerTransId);
    }
    return fixedTransId_;
}

void TModbusMaster::TellValues(const TRequest& request, bool stored, int count) {
    if (observer_ && request.ReadArea >= 0) {
        observer_->ValuesChanged(
            {request.ReadArea, request.ReadStart, count < 0 ? request.ReadCount : count, stored});
    }
}

void TModbusMaster::ReportLinkFailure(const TLinkFailure& failure) {
    view_.LinkFailed(failure);
    if (observer_) {
        observer_->LinkFailed(failure);
    }
}

void TModbusMaster::LogSent(const std::string& frameHex) {
    const TTraffic traffic{TTrafficDirection::Sent, HexStrToBytes(frameHex), Clock::now()};
    view_.Traffic(traffic);
    if (observer_) {
        observer_->Traffic(traffic);
    }
}

void TModbusMaster::LogReceived(const std::string& bytes) {
    const TTraffic traffic{TTrafficDirection::Received, bytes, Clock::now()};
    view_.Traffic(traffic);
    if (observer_) {
        observer_->BytesReceived(bytes);
        observer_->Traffic(traffic);
    }
}

TModbusMaster::TRequest TModbusMaster::MakeRequest(const std::string& bodyHex, bool repeatSerial) {
    TRequest r;
    r.FrameHex = FrameHex(Mode(), bodyHex, Req);
    r.Req = Req;
    r.RepeatSerial = repeatSerial;
    r.Pdu = HexStrToBytes(bodyHex);
    if (EnvelopeOf(Mode()) == Envelope::Mbap) {
        r.TransId = Req.ReqTransId & 0xFFFF;
        r.Req.ReqTransId = r.TransId;
    }
    return r;
}

TModbusMaster::TRequest TModbusMaster::MakeComposedRequest(const std::string& frameHex) {
    TRequest r;
    r.FrameHex = frameHex;
    r.Req = Req;
    auto [pdu, transId] = PduOfComposedFrame(Mode(), frameHex);
    r.Pdu = std::move(pdu);
    r.TransId = transId;
    if (transId >= 0) {
        r.Req.ReqTransId = transId;
    }
    return r;
}

TReadCheck TModbusMaster::ReadRequest(int area, int slaveAddr, int transId, int beginAddr,
                                      int length) {
    Req.ReqBeginAddr = beginAddr + 1;
    Req.ReqLength = length;
    Req.ReqSlaveAddr = slaveAddr;
    Req.ReqTransId = transId;
    ReadOutTimeClear = true;
    if (area < 0 || area > 3) {
        return {false, 0};
    }
    const int limit = ReadLimit(area, Config.Limits);
    if (length > limit) {
        return {false, limit};
    }
    if (EnvelopeOf(Mode()) == Envelope::Mbap) {
        Req.ReqTransId = NextTransId(transId);
    }
    LblBeginAddress[area] = Req.ReqBeginAddr;
    LblAddressLen[area] = Req.ReqLength;
    TRequest r = MakeRequest(ReadRequestBody(Req, area), true);
    r.ReadArea = area;
    r.ReadStart = Req.ReqBeginAddr;
    r.ReadCount = Req.ReqLength;
    ReadValueList[area]->Clear();
    view_.ReadPrepared(area, Req.ReqLength, Req.ReqBeginAddr);
    HandOver(std::move(r));
    return {true, limit};
}

bool TModbusMaster::Write2ByteCoil(int addr, bool value, int slaveAddr, int transId) {
    Req.ReqSlaveAddr = slaveAddr;
    Req.ReqTransId = EnvelopeOf(Mode()) == Envelope::Mbap ? NextTransId(transId) : transId;
    return HandOver(MakeRequest(Write2ByteCoilBody(slaveAddr, addr, value), false));
}

bool TModbusMaster::Write2ByteRegister(int addr, int value, int slaveAddr, int transId,
                                       int holdingRow) {
    Req.ReqSlaveAddr = slaveAddr;
    Req.ReqTransId = EnvelopeOf(Mode()) == Envelope::Mbap ? NextTransId(transId) : transId;
    bool ok = HandOver(MakeRequest(Write2ByteRegisterBody(slaveAddr, addr, value), true));
    if (holdingRow >= 0 && holdingRow < static_cast<int>(HoldingEditMarks.size())) {
        HoldingEditMarks[static_cast<std::size_t>(holdingRow)] = false;
    }
    return ok;
}

bool TModbusMaster::WriteToRegister(int addr, int len, const std::string& value,
                                    const std::string& sFunc, int slaveAddr, int transId) {
    Req.ReqSlaveAddr = slaveAddr;
    Req.ReqTransId = EnvelopeOf(Mode()) == Envelope::Mbap ? NextTransId(transId) : transId;
    return HandOver(
        MakeRequest(WriteToRegisterBody(slaveAddr, addr, len, value, sFunc, CoilByteRatio), false));
}

void TModbusMaster::SendComposedFrame(const std::string& frameHex) {
    HandOver(MakeComposedRequest(frameHex));
}

void TModbusMaster::SendProbe(const std::string& frameHex) {
    TRequest r = MakeComposedRequest(frameHex);
    r.Probe = true;
    if (!r.Pdu.empty()) {
        r.Req.ReqSlaveAddr = static_cast<unsigned char>(r.Pdu[0]);
    }
    HandOver(std::move(r));
}

// A request made while another is outstanding (or the guard time runs, or a reconnect is
// under way) waits its turn: two requests on the line at once could not be told apart.
bool TModbusMaster::HandOver(TRequest request) {
    if (!linkOpen_.load() && !connecting_.load() && IsNetworkMode(Mode())) {
        // No network link is open (never opened, closed, or just lost and about to be shown
        // closed): nothing is written and no connect is made behind the user's back; 建立连接
        // or automatic reading's reconnect brings the link back.
        queue_.clear();
        EndWait(TRequestOutcome::LinkClosed, -1, Clock::now());
        RefreshSendButtons();
        return false;
    }
    if (!linkOpen_.load() && !connecting_.load()) {
        // A closed serial port: the request replaces any other at once (the port refuses
        // it, as it always has, and its timeout is the only sign).
        queue_.clear();
        guard_ = false;
        guardTimer_.stop();
        EndWait(TRequestOutcome::LinkClosed, -1, Clock::now());
        return HandOverNow(request);
    }
    if (Waiting() || connecting_.load()) {
        if (queue_.size() >= kQueueLimit) {
            view_.RequestRefused();
            return false;
        }
        queue_.push_back(std::move(request));
        RefreshSendButtons();
        return true;
    }
    return HandOverNow(request);
}

void TModbusMaster::StartNext() {
    while (!outstanding_ && !guard_ && !connecting_.load() && !queue_.empty()) {
        if (!linkOpen_.load() && IsNetworkMode(Mode())) {
            queue_.clear();
            break;
        }
        TRequest next = std::move(queue_.front());
        queue_.pop_front();
        HandOverNow(next);
    }
    RefreshSendButtons();
}

// The frame is logged when it goes out, so the send pane shows the order on the wire.
bool TModbusMaster::HandOverNow(const TRequest& request) {
    if (IsSerialMode(Mode())) {
        FlushSerialLog();
        pending_.clear();
        {
            std::lock_guard<std::mutex> lock(readMutex_);
            readString_.clear();
        }
        LogSent(request.FrameHex);
        const std::string bytes = HexStrToBytes(request.FrameHex);
        auto write = [&] {
            return !bytes.empty() && bytes.size() <= 0xFFFF &&
                   VekComm1->WriteCommData(bytes.data(), static_cast<quint16>(bytes.size()));
        };
        bool ok = write();
        if (!ok && request.RepeatSerial) {
            ok = write();
        }
        // Also when the port refused the bytes: the timeout is then the only sign.
        Arm(request, 0);
        return ok;
    }
    LogSent(request.FrameHex);
    const std::string bytes = HexStrToBytes(request.FrameHex);
    std::uint64_t epoch = 0;
    if (WriteNetwork(bytes, &epoch)) {
        Arm(request, epoch);
        return true;
    }
    // The write failed: the link is re-opened and the frame written once more.
    if (TransportOf(Mode()) == Transport::Udp) {
        try {
            const bool wasOpen = linkOpen_.load();
            udp1.Disconnect();
            if (wasOpen) {
                udp1.SetReceiveTimeout(Config.RequestTimeout);
                udp1.Connect();
            }
        } catch (const std::exception&) {
            return false; // the link's notices have shown it
        }
        if (!WriteNetwork(bytes, &epoch)) {
            return false;
        }
        Arm(request, epoch);
        return true;
    }
    // TCP: off the owner thread, so the window stays responsive for TCPConnectTimeout.
    linkLost_ = true;
    linkOpen_ = false;
    ConnectTcpAsync(true, [this, request] {
        LogSent(request.FrameHex);
        std::uint64_t again = 0;
        if (WriteNetwork(HexStrToBytes(request.FrameHex), &again)) {
            Arm(request, again);
        } else {
            linkLost_ = true; // a second failure drops the request
        }
    });
    return false;
}

// Discard what came since the last look (logged, never taken as this request's answer), then
// write, under the lock the loop takes input under, and count the hand-over.
void TModbusMaster::EndWait(TRequestOutcome outcome, int exceptionCode, Clock::time_point at,
                            const ResponseOutcome* answer) {
    if (!outstanding_) {
        return;
    }
    const TOutstanding done = std::move(*outstanding_);
    outstanding_.reset();
    if (outcome != TRequestOutcome::Accepted && outcome != TRequestOutcome::Exception &&
        outcome != TRequestOutcome::Mismatch) {
        RememberUnanswered(done.Request.TransId);
    }
    timer1_.stop();
    riTimer_.stop();
    stopReading_ = true;
    pending_.clear();
    {
        std::lock_guard<std::mutex> lock(readMutex_);
        readString_.clear();
    }
    const std::string& pdu = done.Request.Pdu;
    TRequestEnd end;
    end.Outcome = outcome;
    end.FunctionCode = pdu.size() >= 2 ? static_cast<unsigned char>(pdu[1]) : -1;
    end.SlaveAddr = !pdu.empty() ? static_cast<unsigned char>(pdu[0]) : -1;
    end.TransId = done.Request.TransId;
    end.ExceptionCode = exceptionCode;
    end.Area = done.Request.ReadArea;
    end.Start = done.Request.ReadStart;
    end.Count = done.Request.ReadCount;
    end.NotFittingSeen = done.NotFittingSeen;
    end.NotFittingFunction = done.NotFittingFunction;
    end.Probe = done.Request.Probe;
    end.ResponseMicros = Micros(at - done.HandedOver);
    end.TimeoutMs = Config.RequestTimeout;
    if (answer != nullptr) {
        end.AnsweredFunction = answer->FunctionCode;
        end.Fit = answer->Fit;
        end.ExpectedByteCount = answer->ExpectedByteCount;
        end.AnsweredByteCount = answer->AnsweredByteCount;
        end.Answer = answer->Note;
    }
    view_.RequestEnded(end);
    if (observer_) {
        observer_->RequestEnded(end.FunctionCode, outcome, exceptionCode, end.ResponseMicros);
        observer_->RequestFinished(end);
    }
}

ResponseOutcome TModbusMaster::Judge(const std::string& bytes) {
    const TRequest& r = outstanding_->Request;
    PruneEarlierIds(Clock::now());
    ResponseContext ctx;
    ctx.Mode = Mode();
    ctx.Req = r.Req;
    ctx.cbID = cbID;
    ctx.cbModbusAddress = cbModbusAddress;
    ctx.LblBeginAddress = LblBeginAddress;
    ctx.LblAddressLen = LblAddressLen;
    ctx.RequestPdu = r.Pdu;
    ctx.EarlierTransIds = &earlierIds_;
    ctx.AnyTransId = fixedTransId_;
    const std::string hex = BytesToHex(bytes);
    if (r.Probe) {
        // A probe's answer is judged against scratch state, so the last read stays untouched,
        // and only an answer from the probed slave (with the probe's identifier) is taken.
        ctx.cbID = true;
        ctx.cbModbusAddress = true;
        ctx.AnyTransId = false;
        ctx.LblAddressLen = {};
        HoldingEditMarkArray holding{};
        CoilEditMarkArray coils{};
        int ratio = CoilByteRatio;
        int recLen = RecLen;
        ResponseTargets scratch{{}, holding, coils, ratio, recLen};
        return TranReceiveData(hex, ctx, scratch);
    }
    ResponseTargets targets{{ReadValueList[0].get(), ReadValueList[1].get(), ReadValueList[2].get(),
                             ReadValueList[3].get()},
                            HoldingEditMarks,
                            CoilEditMarks,
                            CoilByteRatio,
                            RecLen};
    const ResponseOutcome out = TranReceiveData(hex, ctx, targets);
    const bool wasFixed = fixedTransId_;
    if (NoteAnswerIds(out) && !wasFixed && out.Kind == ResponseKind::Waiting) {
        // The frames just called late show the slave answers with one identifier: judged
        // again without the identifier (dropped frames left no trace).
        ctx.AnyTransId = true;
        return TranReceiveData(hex, ctx, targets);
    }
    return out;
}

// The effects of one judgement: dropped frames are told, and an answer or a failure ends the
// wait with its status, its grid work and, for a failure, the blanking of the read's cells.
void TModbusMaster::ApplyOutcome(const ResponseOutcome& out, Clock::time_point arrived) {
    for (std::size_t i = 0; i < out.Drops.size(); ++i) {
        const DropReason r = out.Drops[i];
        view_.FrameDropped(r);
        if (r == DropReason::NotFitting) {
            if (outstanding_) {
                outstanding_->NotFittingSeen = true;
                if (i < out.DropFunctions.size()) {
                    outstanding_->NotFittingFunction = out.DropFunctions[i];
                }
            }
        }
        if (observer_) {
            observer_->FrameDropped(r);
        }
    }
    if (out.Kind == ResponseKind::Waiting) {
        return;
    }
    TRequestOutcome outcome = TRequestOutcome::Accepted;
    if (out.Kind == ResponseKind::Failed) {
        outcome = out.Failure == FailureKind::Check ? TRequestOutcome::CheckFailure
                                                    : TRequestOutcome::LengthFailure;
    } else if (out.ExceptionCode >= 0) {
        outcome = TRequestOutcome::Exception;
    } else if (out.Fit != AnswerFit::Fits) {
        outcome = TRequestOutcome::Mismatch;
    }
    if (ProbeOutstanding()) {
        EndWait(outcome, out.ExceptionCode, arrived, &out);
        StartNext();
        return;
    }
    if (out.ClearGridCell) {
        view_.ClearGridCell(out.ClearGridCell->Area, out.ClearGridCell->Len,
                            out.ClearGridCell->Begin);
    }
    if (out.ResGridCount) {
        view_.ResGrid(*out.ResGridCount);
    }
    // What the grid showed of the read is no longer current after a failure or an answer of
    // another function (nothing of it is stored): blank it, as a timeout does.
    const TRequest& request = outstanding_->Request;
    if (out.Kind == ResponseKind::Failed || out.Fit == AnswerFit::OtherFunction) {
        if (ReadOutTimeClear) {
            view_.ClearGrid();
            TellValues(request, false);
        }
        ReadOutTimeClear = false;
    } else if (request.ReadArea >= 0 && out.ExceptionCode < 0 &&
               out.FunctionCode == request.ReadArea + 1) {
        // A read's answer: the values that came (whole data bytes of coils).
        int stored = request.ReadCount;
        if (out.Fit == AnswerFit::ByteCount) {
            stored = request.ReadArea <= 1
                         ? 8 * std::min(out.AnsweredByteCount, out.ExpectedByteCount)
                         : out.AnsweredByteCount / 2;
        }
        TellValues(request, true, stored);
    }
    if (out.ClearGridCell && observer_) {
        observer_->ValuesChanged(
            {out.ClearGridCell->Area, out.ClearGridCell->Begin, out.ClearGridCell->Len, false});
    }
    EndWait(outcome, out.ExceptionCode, arrived, &out);
    StartNext();
}

// One network batch on the owner thread: logged; judged only when it came after the
// hand-over of the outstanding request.
} // namespace orvane
