"""The export check itself: it names each kind of leak and lets the public
API, the C++ library's instantiations and the linker's marks through."""

import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import check_exports  # noqa: E402

HEADER = """
#pragma once
#include "scrivel/Export.h"
namespace Orvane {
class Signature;
class TabletInterface;
namespace Sim { class SimulatedPad; }
// class Hidden { } in a comment defines nothing
struct SCRIVEL_EXPORT SigPoint { int X; };
enum class PadErrorKind : int { None };
class SCRIVEL_EXPORT ScrivelControl {
public:
    void SetTabletState(int state);
    struct CaptureProgress { int Points; };
private:
    Signature* Sig;
};
SCRIVEL_EXPORT const char* PadErrorKindName(PadErrorKind kind) noexcept;
}
"""


class CheckExports(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        (pathlib.Path(self.dir.name) / "Api.h").write_text(HEADER)
        self.defined, self.opaque = check_exports.public_names(self.dir.name)

    def tearDown(self):
        self.dir.cleanup()

    def leaks(self, symbols):
        return check_exports.leaks(symbols, self.defined, self.opaque)

    def test_public_api_passes(self):
        fine = [
            "Orvane::ScrivelControl::SetTabletState(int)",
            "vtable for Orvane::ScrivelControl",
            "typeinfo name for Orvane::SigPoint",
            "Orvane::PadErrorKindName(Orvane::PadErrorKind)",
            "std::vector<Orvane::SigPoint, std::allocator<Orvane::SigPoint> >::~vector()",
            "Orvane::ScrivelControl::CaptureProgress::CaptureProgress()",
            "void std::__detail::__to_chars_10_impl<unsigned long>(char*, unsigned int, unsigned long)",
            "typeinfo for QObjectData",
            "__odr_asan._ZN6Orvane7Scrivel16staticMetaObjectE",
            "_init",
            "__bss_start",
        ]
        self.assertEqual(self.leaks(fine), [])

    def test_every_leak_is_named(self):
        leaked = [
            # a class the headers only declare
            "Orvane::Signature::AddPoint(int, int)",
            "typeinfo for Orvane::TabletInterface",
            "Orvane::Sim::SimulatedPad::Start()",
            # a class the headers never mention
            "Orvane::HidTablet::Open()",
            "vtable for Orvane::TcpTablet",
            # a public class's member taking an internal type is fine only
            # when the type is public
            "Orvane::ScrivelControl::Feed(Orvane::InputProcessor&)",
            # something outside any namespace of ours or another library's
            "scrivel_internal_helper",
            "int DecodeHelper(char const*)",
        ]
        self.assertEqual(self.leaks(leaked), leaked)

    def test_comments_define_nothing(self):
        self.assertIn("Orvane::Hidden::Go()", self.leaks(["Orvane::Hidden::Go()"]))


if __name__ == "__main__":
    unittest.main()
