// Receipts: 32-bit values of the key and of the plain signature record.
#include "signature/SigFile.h"
#include "signature/Signature.h"
#include "storage/Digest.h"
#include "storage/SigKeys.h"
#include "storage/SigRecord.h"

#include <cstdio>

namespace Orvane {

namespace {

// "%08lx" of the 32-bit value: eight digits also when its top bit is set,
// which a long wider than 32 bits would otherwise print as sixteen.
void ReceiptText(std::int32_t receipt, char* buffer, std::size_t size) {
    if (!buffer || size == 0)
        return;
    std::snprintf(buffer, size, "%08lx",
                  static_cast<unsigned long>(static_cast<std::uint32_t>(receipt)));
}

std::string ReceiptText(std::int32_t receipt) {
    char text[16];
    ReceiptText(receipt, text, sizeof text);
    return text;
}

} // namespace

std::int32_t SigKeys::GetKeyReceipt() const {
    return static_cast<std::int32_t>(FoldKey(Key, KeyLength));
}

void SigKeys::GetKeyReceiptAscii(char* buffer, std::size_t size) const {
    ReceiptText(GetKeyReceipt(), buffer, size);
}

std::string SigKeys::GetKeyReceiptAscii() const {
    return ReceiptText(GetKeyReceipt());
}

// The plain record is written straight, as WriteSigFile writes it under mode
// 0: EncryptionMode is never switched, so no other reader of it can see a
// passing 0.
std::int32_t GetSigReceipt(const Signature& sig) {
    SignatureLock lock(sig);
    if (sig.TotalPoints() == 0)
        return 0;
    SigFile plain;
    if (!WritePlainRecord(sig, plain))
        return 0;
    return static_cast<std::int32_t>(SigFileDigest(plain));
}

void GetSigReceiptAscii(const Signature& sig, char* buffer, std::size_t size) {
    ReceiptText(GetSigReceipt(sig), buffer, size);
}

std::string GetSigReceiptAscii(const Signature& sig) {
    return ReceiptText(GetSigReceipt(sig));
}

} // namespace Orvane
