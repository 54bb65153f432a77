// Receipts: 32-bit values of the key and of the plain signature record.
#include "signature/SigFile.h"
#include "signature/Signature.h"
#include "storage/Digest.h"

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

std::int32_t Signature::GetKeyReceipt() {
    SignatureLock lock(*this);
    return static_cast<std::int32_t>(FoldKey(Key, KeyLength));
}

void Signature::GetKeyReceiptAscii(char* buffer, std::size_t size) {
    ReceiptText(GetKeyReceipt(), buffer, size);
}

std::string Signature::GetKeyReceiptAscii() {
    return ReceiptText(GetKeyReceipt());
}

// The plain record is written straight, as WriteSigFile writes it under mode
// 0: EncryptionMode is never switched, so no other reader of it can see a
// passing 0.
std::int32_t Signature::GetSigReceipt() {
    SignatureLock lock(*this);
    if (TotalPoints() == 0)
        return 0;
    SigFile plain;
    if (!WritePlainRecord(plain))
        return 0;
    return static_cast<std::int32_t>(SigFileDigest(plain));
}

void Signature::GetSigReceiptAscii(char* buffer, std::size_t size) {
    ReceiptText(GetSigReceipt(), buffer, size);
}

std::string Signature::GetSigReceiptAscii() {
    return ReceiptText(GetSigReceipt());
}

} // namespace Orvane
