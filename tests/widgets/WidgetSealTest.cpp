// The widget's seals, with key files and a document on disk.
#include "platform/AtomicFile.h"
#include "scrivel/Scrivel.h"
#include "support/TestData.h"

#include <gtest/gtest.h>

using namespace Orvane;

namespace {

// Makes the files a seal test needs: a signing pair for the station, an encryption pair for the
// notary and two different documents. The strings hold paths, not contents, so they are of use
// only while Dir keeps the files.
struct SealFiles {
    TestSupport::ScratchDir Dir;
    QString Station, Notary, Document, Other;
    SealFiles() {
        Seal::KeyPair s, n;
        // A fatal ASSERT cannot be used in a constructor because it returns a value, so a failure
        // here is recorded but the test goes on.
        EXPECT_TRUE(Seal::GenerateKey(Seal::KeyUse::Sign, s));
        EXPECT_TRUE(Seal::GenerateKey(Seal::KeyUse::Encrypt, n));
        EXPECT_TRUE(Seal::WriteKeyFiles(s, (Dir / "station.jwk").string()));
        EXPECT_TRUE(Seal::WriteKeyFiles(n, (Dir / "notary.jwk").string()));
        EXPECT_TRUE(ReplaceFile((Dir / "doc.txt").string(), std::string_view("the contract")));
        EXPECT_TRUE(ReplaceFile((Dir / "other.txt").string(), std::string_view("another")));
        Station = QString::fromStdString((Dir / "station.jwk").string());
        Notary = QString::fromStdString((Dir / "notary.jwk").string());
        Document = QString::fromStdString((Dir / "doc.txt").string());
        Other = QString::fromStdString((Dir / "other.txt").string());
    }
};

TEST(WidgetSeal, SealsVerifiesAndShowsASignatureThroughKeyFiles) {
    SealFiles f;
    Scrivel widget;
    SigContent content;
    // One stroke of two points and one of a single point, so a lone dot has to survive sealing and
    // loading too.
    content.Strokes = {{{{10, 20, 5, 100}, {40, 60, 15, 200}}}, {{{300, 200, 25, 0}}}};
    widget.SetSigContent(content);
    // The suffix is added to the whole name, giving "station.jwk.pub.jwk"; WriteKeyFiles was given
    // only "station.jwk".
    const QString pub = f.Station + ".pub.jwk";
    QString why;
    const QString plain = widget.SealSignature(f.Document, f.Station, {}, "Desk 3", "", &why);
    ASSERT_FALSE(plain.isEmpty()) << why.toStdString();
    const QString sealed =
        widget.SealSignature(f.Document, f.Station, {f.Notary + ".pub.jwk"}, {}, {}, &why);
    ASSERT_FALSE(sealed.isEmpty()) << why.toStdString();

    struct Case {
        const char* Name;
        QString Seal, Document, Key;
        const char* Outcome;
    } cases[] = {
        {"plain", plain, f.Document, {}, "valid"},
        {"enciphered, with the recipient's key", sealed, f.Document, f.Notary, "valid"},
        {"enciphered, without a key", sealed, f.Document, {}, "unknown-key"},
        {"another document", plain, f.Other, {}, "wrong-document"},
        {"not a seal", "hello", f.Document, {}, "malformed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(widget.VerifySeal(c.Seal, c.Document, pub, c.Key).toStdString(), c.Outcome)
            << c.Name;
    // A key file that cannot be read gives an empty result and no outcome word, unlike a malformed
    // seal, which is itself an outcome.
    EXPECT_TRUE(widget.VerifySeal(plain, f.Document, "/nonexistent.jwk", {}, &why).isEmpty());

    // Opening takes off only the encipherment: the inner seal still verifies against the station's
    // public key, now without the notary's.
    const QString inner = widget.OpenSeal(sealed, f.Notary);
    EXPECT_EQ(widget.VerifySeal(inner, f.Document, pub).toStdString(), "valid");
    EXPECT_TRUE(widget.OpenSeal(plain, f.Notary).isEmpty());
    Scrivel reader;
    EXPECT_FALSE(reader.LoadSeal(sealed, {}, &why));
    ASSERT_TRUE(reader.LoadSeal(sealed, f.Notary, &why)) << why.toStdString();
    EXPECT_EQ(reader.GetStrokes(), content.Strokes);
}

} // namespace
