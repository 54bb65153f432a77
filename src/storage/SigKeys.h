#pragma once

#include "storage/Md5State.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Orvane {

class Signature;
struct ReadResult;

// The key of a signature's record: the bytes that encipher and decipher its
// envelope under EncryptionMode 1 to 3 (storage/SigRecord.h), and the
// auto-key hash that makes a key from text or from a file. The key is kept
// beside the signature, not in it (the control holds one next to its
// signature): it is no part of the record, and nothing that captures or draws
// a signature sees it. A fresh key state has 64 zero bytes and KeyLength 0.
//
// Under EncryptionMode 2 and 3 the key cannot change while the signature
// holds points (Signature::KeyChangeAllowed). Every setter therefore takes the
// signature the key is kept for and checks the freeze under that signature's
// lock, so that the capture cannot add the first point between the check and
// the change; a setter refused by the check changes nothing and reports
// nothing. The key state itself has no lock: like the control, it belongs to
// the host's thread.
//
// Key bytes are secrets: nothing here logs them or puts them in an error text.
class SigKeys {
public:
    // Sets the key from hexadecimal text (either case), one byte per pair of
    // characters, at most 64 bytes; text after a NUL is not looked at. Empty
    // text sets KeyLength 0 and leaves the bytes, which still give the cipher
    // key. Other characters convert as they always have (see KeyFromHexText).
    void SetKeyString(Signature& sig, std::string_view text);
    // The KeyLength key bytes as upper-case hex digits, cut to size - 1
    // characters, then a NUL (nothing when size is 0).
    void GetKeyString(char* buffer, std::size_t size) const;
    // The same text as a string, for a buffer of `size` bytes; the control's
    // buffer of 128 bytes holds 127 digits.
    std::string GetKeyString(std::size_t size = KeyTextBuffer) const;
    static constexpr std::size_t KeyTextBuffer = 128;

    // The auto key: the MD5 of every text passed to SetAutoKeyData between
    // AutoKeyStart and AutoKeyFinish becomes the 16-byte key. SetAutoKeyData
    // outside such a hash takes its text as the path of a key file instead.
    // AutoKeyStart discards an unfinished hash; AutoKeyFinish without an open
    // hash finishes whatever AutoKeyHash holds.
    void AutoKeyStart(Signature& sig);
    void SetAutoKeyData(Signature& sig, std::string_view text);
    void AutoKeyFinish(Signature& sig);
    // The MD5 of the whole file becomes the 16-byte key. False, with the key
    // as it was, when refused by the freeze or when the path is not a regular
    // file that can be read to its end within MaxKeyFileHashed (64 MiB); `why`,
    // when given, says which read fault it was (None for the freeze). Uses
    // AutoKeyHash as its scratch state.
    bool HashKeyFile(Signature& sig, const std::string& path, ReadResult* why = nullptr);

    // The key receipt, a 32-bit value to keep beside a signature: the first
    // min(KeyLength, 16) key bytes, zero-padded, folded without hashing. The
    // text form is "%08lx" of the 32-bit value, written into a buffer of
    // `size` bytes (the control passes 128). Beside the signature receipt in
    // SigReceipts.cpp.
    std::int32_t GetKeyReceipt() const;
    void GetKeyReceiptAscii(char* buffer, std::size_t size) const;
    std::string GetKeyReceiptAscii() const;

    std::array<std::uint8_t, 64> Key{};
    std::int16_t KeyLength = 0;
    std::array<std::uint8_t, 16> AutoKeyDigest{};
    Md5State AutoKeyHash;
    std::uint8_t AutoKeyActive = 0;
};

} // namespace Orvane
