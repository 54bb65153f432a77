#pragma once

#include "scrivel/Export.h"

#include <cstdint>

namespace Orvane {

// Live counters of the road from the pad into the signature, for
// diagnostics: where points went, what the pad sent that could not be used,
// and how long points wait before they reach the strokes. Every count runs
// from the creation of the pad interface (queue and decoder counts) or of
// the signature (capture counts) and only grows; nothing resets them.
//
// Where the points of the point queue went: once the queue is quiet
// (capture stopped, pad closed),
//     PointsReceived == PointsDropped + PointsDiscarded + PointsTaken + PointsQueued
// and every point the capture took is either a sample it processed or a
// word that was not a pen position:
//     PointsTaken == SamplesProcessed + NonPointWords
// The pen state machine then keeps, smooths and trails samples as the
// capture documents (hover samples wait in the lead-in queue, the filter
// adds trailing points at pen-up, unmoved and jumping samples add none), and
// a signature that holds its most points already (1 048 576) drops the
// points it would have kept (PointsDroppedFull).
struct SCRIVEL_EXPORT CaptureStats {
    // Point words the transport or the decoder handed to the point queue,
    // whether the queue took them or not.
    std::uint64_t PointsReceived = 0;
    // Refused by a full point queue (the newest are dropped, the queued kept).
    std::uint64_t PointsDropped = 0;
    // Still queued when the queue was emptied at an open, so never taken.
    std::uint64_t PointsDiscarded = 0;
    // Taken out of the queue by the capture.
    std::uint64_t PointsTaken = 0;
    // Waiting in the queue now.
    std::int32_t PointsQueued = 0;

    // Raw pad bytes (serial and HID pads) refused by a full byte queue.
    std::uint64_t BytesDropped = 0;
    // Packets of the pad's byte stream with a forbidden bit in a data byte:
    // dropped by the decoder.
    std::uint64_t BadPackets = 0;
    // Times an evdev pen's event buffer overflowed (SYN_DROPPED): the
    // events lost are not known one by one; the pen's state was brought up
    // to date and capture went on from there.
    std::uint64_t InputResyncs = 0;

    // Samples the capture ran through the pen state machine.
    std::uint64_t SamplesProcessed = 0;
    // Words taken from the queue that were not pen positions, skipped.
    std::uint64_t NonPointWords = 0;
    // Samples refused because they jumped further than the jump limit.
    std::int32_t JumpRejections = 0;
    // Points the capture made but dropped because the signature was full:
    // it holds at most 1 048 576 points (Signature::MaxPoints) in its
    // strokes, and as many outside its window.
    std::uint64_t PointsDroppedFull = 0;

    // Pad-to-signature latency in milliseconds: from the moment a point was
    // queued (its time) to the moment the capture had processed it. Points
    // without a time (a TCP pad's) are not measured. LastLatencyMs is the
    // latest point's; MedianLatencyMs the median of the points processed in
    // the last second, at most the latest LatencyWindow of them, and
    // LatencySamples how many that median is taken over (0: none in the
    // last second, and the median is 0).
    static constexpr std::uint32_t LatencyWindow = 256;
    bool LatencyMeasured = false; // false until a point with a time was processed
    std::uint32_t LastLatencyMs = 0;
    std::uint32_t MedianLatencyMs = 0;
    std::uint32_t LatencySamples = 0;
};

} // namespace Orvane
