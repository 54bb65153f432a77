// The widget's QString forms of the text setters.
#include "scrivel/Scrivel.h"
#include "signature/Signature.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace Orvane;

TEST(WidgetRecordTest, QStringSignatureStringCountsCharacters) {
    Scrivel a, b;
    Signature& sig = a.GetSignature();
    sig.NewStroke();
    sig.AddPoint(10, 20, 0, 0);
    sig.AddPoint(30, 40, 0, 0);
    QString text = QString::fromStdString(a.GetSigString());
    b.SetSigString(text.toLower()); // lower-case digits read the same
    EXPECT_EQ(b.NumberOfTabletPoints(), 2);
    // "é" is one character but two UTF-8 bytes: the odd count is of characters.
    EXPECT_THROW(b.SetSigString(QStringLiteral("AB\u00e9")), std::out_of_range);
    EXPECT_EQ(b.NumberOfTabletPoints(), 2);
}

TEST(WidgetRecordTest, QStringTextsCrossAsUtf8) {
    Scrivel w;
    w.SetAnnotate(QStringLiteral("Zoë signs"));
    EXPECT_EQ(QString::fromStdString(w.GetAnnotate()), QStringLiteral("Zoë signs"));
}
