// The control's seals: the records a seal carries, made from its signature.
#include "facade/PadGeometry.h"
#include "pad/TabletInterface.h"
#include "scrivel/ScrivelControl.h"
#include "seal/SealRecord.h"
#include "signature/Signature.h"
#include "storage/IsoSignature.h"

namespace Orvane {

// Builds the records a seal carries from the control's signature and passes them to
// Seal::MakeSealOf. The form that takes a path hashes the document first and then follows the same
// route. The signature record and the ISO record are written under one signature lock, so both
// describe the same strokes; the seal itself is made after the lock is released. Loading goes the
// other way and sets a seal's content as the control's signature.
bool ScrivelControl::SealSignature(const Seal::Document& document, const std::string& signingJwk,
                                   const Seal::Options& options, std::string& seal,
                                   std::string* why) {
    seal.clear();
    Seal::SignatureRecords records;
    bool pressure = false;
    const IsoGeometry geometry = IsoGeometryFromParameters(FreshParams());
    {
        SignatureLock lock(*Sig);
        if (!WriteSealRecord(*Sig, records.Record)) {
            if (why != nullptr)
                *why = "the signature's record cannot be written";
            return false;
        }
        for (const Stroke& s : Sig->Strokes)
            for (const StrokePoint& p : s.Points)
                pressure = pressure || p.Pressure != 0;
        IsoOptions iso;
        iso.Edition = IsoEdition2014;
        iso.PerMetre = true;
        // One point with a nonzero pressure is enough: pressures 0, 0, 5 turn WithS on, while all
        // zeros or no strokes leave it off.
        iso.WithS = pressure;
        if (!Orvane::ExportIsoSignature(*Sig, geometry, iso, records.Iso)) {
            if (why != nullptr)
                *why = "the signature's ISO record cannot be built (a point outside the pad's "
                       "logical range, or a pad geometry a record cannot describe)";
            return false;
        }
    }
    return Seal::MakeSealOf(records, true, document, signingJwk, options, seal, why);
}

bool ScrivelControl::SealSignatureForFile(const std::string& documentPath,
                                          const std::string& signingJwk,
                                          const Seal::Options& options, std::string& seal,
                                          std::string* why) {
    // Cleared here as well, since a failed hash returns before SealSignature could do it.
    seal.clear();
    Seal::Document document;
    if (!Seal::HashDocumentFile(documentPath, document, why))
        return false;
    return SealSignature(document, signingJwk, options, seal, why);
}

void ScrivelControl::LoadSeal(const Seal::Facts& facts) {
    SetSigContent(facts.Content);
}

} // namespace Orvane
