#pragma once

#include "storage/SigKeys.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Orvane {

class SigFile;
class Signature;

// --- The signature record ---------------------------------------------------
//
// The record is a body (the text form while SigCompressionMode is 0, the
// compressed form otherwise), then the optional information, pressure and
// time blocks, wrapped in the envelope that EncryptionMode selects. It has no
// magic number: writer and reader must agree on SigCompressionMode (zero or
// not), EncryptionMode and, for an envelope, the key (storage/SigKeys.h).
// Every operation here runs on the caller's thread and holds the signature
// lock while it walks or rebuilds the strokes, so the capture thread may add
// points meanwhile.

// The failures of the two bodies, and the text every failed body read leaves
// in the signature's SigReadErrorText (with the failure for %s).
namespace SigRecordError {
inline constexpr const char* TotalStrokes = "Error reading TotalStrokes";
inline constexpr const char* Points = "Error reading Points";
inline constexpr const char* Strokes = "Error reading Strokes";
// The compressed body's own failure: a stroke count of 12288 or more.
inline constexpr const char* Compressed = "Error reading compressed signature";
// Why an envelope gave no plain record. None of them says anything about the
// key.
inline constexpr const char* UnsupportedMode = "Unsupported EncryptionMode";
inline constexpr const char* EncryptedRecord = "Encrypted record";
inline constexpr const char* PlainRecord = "Unencrypted record";
inline constexpr const char* Envelope = "Damaged envelope";
inline constexpr const char* CheckValue = "Wrong key or damaged data";
inline constexpr const char* Oversized = "Oversized record";
// A record that holds more than Signature::MaxPoints points or strokes.
inline constexpr const char* TooManyPoints = "Too many points";
} // namespace SigRecordError
inline constexpr const char* SigReadErrorFormat =
    "%s reading sig file.  Check SigCompressionMode, and EncryptionMode properties";

// The largest record WriteSigFile makes of a signature within
// Signature::MaxPoints, rounded up to whole MiB: the text body with one point
// per stroke and every coordinate at its longest (42 bytes a point with both
// value blocks), both texts full, and the envelope. Record files larger than
// this are refused unread.
inline constexpr std::size_t MaxRecordBytes = std::size_t{43} << 20;

// Appends the whole record of `sig` to `out`. False (nothing appended) when
// the envelope or body of the current modes cannot be written; the signature
// is never changed.
bool WriteSigFile(const Signature& sig, const SigKeys& keys, SigFile& out);
// Replaces the signature by the record in `in`, read from its start. On any
// failure the strokes are cleared, SigReadErrorText says why, and the result
// is false; texts and settings are then left as they were.
bool ReadSigFile(Signature& sig, const SigKeys& keys, SigFile& in);

// The text body: counts, one "X Y" line per point, one first-point index per
// stroke (CR LF line ends), then the three optional blocks. False only when
// the buffer cannot hold the record.
bool WriteSigText(const Signature& sig, SigFile& out);
// Reads a text body at the read cursor, then the optional blocks. Indices
// that ask for more points than the body holds are refused with
// SigRecordError::Strokes, counts above Signature::MaxPoints with
// SigRecordError::TooManyPoints.
bool ReadSigText(Signature& sig, SigFile& in);

// The compressed body (SigCompressionMode m, taken as |m|): per stroke its
// first point as two int16 and every further kept point (each m-th, and the
// last) as two int8 steps, then the optional blocks with one value per kept
// point. Where a step would not fit in -128..127, the stroke also keeps the
// points in between that make every step fit: its own, or where two
// neighbouring points are too far apart, the fewest evenly spaced points on
// the segment between them, rounded half away from zero, with Time and
// Pressure interpolated linearly. Strokes without points are left out. False,
// with nothing written, when the strokes do not fit the form (12288 strokes
// or more, more than 32767 kept points in a stroke, or more than
// Signature::MaxPoints in all, those added included).
bool WriteSigCompressed(const Signature& sig, SigFile& out);
// Reads a compressed body at the read cursor (any non-zero mode reads any
// decimation), then the optional blocks; a body of more than
// Signature::MaxPoints points is refused with SigRecordError::TooManyPoints.
bool ReadSigCompressed(Signature& sig, SigFile& in);

// The information block (both texts cut to 127 bytes at a character
// boundary, and their sixteen settings); nothing unless SaveSigInfo. False
// only when the buffer cannot take the block (also for the two below).
bool WriteSigInfo(const Signature& sig, SigFile& out);
// Empties both texts, then reads an information block when one starts at the
// cursor. A section cut short by the end of the data is not applied.
void ReadSigInfo(Signature& sig, SigFile& in);
// The pressure and time blocks for `count` values; nothing unless
// SavePressureData or SaveTimeData.
bool WritePressureData(const Signature& sig, SigFile& out, const std::int32_t* values,
                       std::int32_t count);
bool WriteTimeData(const Signature& sig, SigFile& out, const std::uint32_t* values,
                   std::int32_t count);
// Read their block when it starts at the cursor and leave the cursor where it
// was otherwise. A block shorter than the points stops at the first missing
// value: the remaining points keep what they hold (0 after a body was read).
// They never fail.
void ReadPressureData(Signature& sig, SigFile& in);
void ReadTimeData(Signature& sig, SigFile& in);
// One decimal number of the text form: skips to a digit or '-', takes the
// token and the one byte that ends it. 0 at the end of the data (error flag
// set) and for tokens of more than 16 characters; values beyond the 32-bit
// range saturate.
std::int32_t ReadSigNumber(SigFile& in);

// The body of the signature's form and its optional blocks: the plain record.
bool WritePlainRecord(const Signature& sig, SigFile& out);
// For the two body forms: composes SigReadErrorText for `error`, clears the
// signature and returns false.
bool FailSigRead(Signature& sig, const char* error);
// The most bytes the optional blocks take for `values` points, so that a body
// writer can make room for the whole record at once.
std::size_t TrailingBlocksSize(const Signature& sig, std::size_t values);

// --- The envelope -------------------------------------------------------------
//
// Under EncryptionMode 1 (DES), 2 (SAFER K-64) and 3 (SAFER SK-64) the plain
// record leaves inside an envelope: the int32 marker -1, the check value
// (SigFileDigest of the plain record, little-endian), then the cipher pass of
// BlockCryptSigFile (block count, pad count, the zero-padded plain record
// enciphered block by block). The cipher key is the first 8 key bytes ANDed
// with 0x1F, whatever KeyLength says. Under mode 0 the record is the plain
// record. No other mode has an envelope.

// Appends the record of the signature's EncryptionMode around `plain` (read
// from its start) to `out`. False, with `out` as it was, for a mode outside
// 0..3 (there is no envelope to write) or when `out` cannot take the record.
bool EncryptSigFile(const Signature& sig, const SigKeys& keys, SigFile& plain, SigFile& out);
// Takes the record of the signature's EncryptionMode from the start of `in`
// and appends its plain record to `plain`. An envelope's blocks are those its
// block count gives; bytes after the last block are ignored (a store may have
// padded the file), and the check value guards the blocks. False, with
// `plain` as it was, when the record's form does not match the mode (the
// marker under mode 0, none under 1..3), for a mode outside 0..3, for an
// envelope no writer makes (shorter than its two headers, a pad count outside
// 0..7, fewer bytes than its block count gives), and when the check value does
// not match (a wrong key, a wrong cipher mode, damaged data). Only the bytes of
// `in` are read.
bool DecryptSigFile(const Signature& sig, const SigKeys& keys, SigFile& in, SigFile& plain);
// The reason the record in `in` gives no plain record under the signature's
// EncryptionMode (one of SigRecordError), or nullptr when it gave one, which
// is then appended to `plain`: DecryptSigFile with the reason ReadSigFile
// reports.
const char* UnwrapEnvelope(const Signature& sig, const SigKeys& keys, SigFile& in, SigFile& plain);

// --- The signature receipt ------------------------------------------------------
//
// A 32-bit value to keep beside a signature: the check value of the plain
// record as WriteSigFile writes it under mode 0 (0 for a signature without
// points, or one the current form cannot write). It changes nothing and needs
// no key. The text form is "%08lx" of the 32-bit value, written into a buffer
// of `size` bytes (the control passes 128). The key receipt is SigKeys's.
std::int32_t GetSigReceipt(const Signature& sig);
void GetSigReceiptAscii(const Signature& sig, char* buffer, std::size_t size);
std::string GetSigReceiptAscii(const Signature& sig);

// --- Signature files ------------------------------------------------------------
//
// Signature files hold one record and nothing else. ExportSigFile logs "In
// ExportSigFile, status = %d" with whether the record could be built, then
// replaces the file whole or not at all (a file that was there stays as it
// was when the new one cannot be written); false when either step fails.
// ImportSigFile replaces the signature by the record in the file and logs "In
// ImportSigFile, status = %d" with the result; a path that is not a readable
// regular file of at most MaxRecordBytes reads as an empty record, so the
// signature is then empty and the result false.
bool ExportSigFile(const Signature& sig, const SigKeys& keys, const std::string& path);
bool ImportSigFile(Signature& sig, const SigKeys& keys, const std::string& path);

} // namespace Orvane
