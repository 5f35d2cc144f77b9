/*
 * Tests the equation file format end to end: the exact bytes the writer produces, the parser that
 * turns bytes into a TEquationFile record, and the loader and saver that move a file into or out
 * of the current equation object and the form's texts. Expected files are built by hand with the
 * little-endian Bytes helpers, so a test never depends on the writer to produce its own
 * expectation. The fixture writes these bytes into a temporary directory. For failure cases it
 * first installs a known kind-3 equation with SetUpCurrentEquation, runs the load, and then calls
 * ExpectCurrentEquationUntouched to prove that a refused file replaced nothing.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "OdeKindFixture.h"
#include "equations/FOdeFile.h"
#include "equations/FOdeImplicit.h"
#include "equations/FOdeNf.h"
#include "windows/core/FGPickerGlobals.h"

namespace {

// Bytes copies ints and doubles exactly as they sit in memory, so its output matches the
// little-endian file layout only on a little-endian host; the assertion stops the build elsewhere
// rather than letting every expected file come out wrong.
static_assert(std::endian::native == std::endian::little);

// Little-endian file bytes written by hand, independent of the writer.
struct Bytes {
    // The bytes written so far, in call order; each method returns *this so one file can be built
    // in a single chained expression.
    std::vector<std::uint8_t> b;
    Bytes& raw(std::string_view s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Copies the four bytes of v in memory order, which the assertion above makes low byte first;
    // for example -2 gives FE FF FF FF, as the string test further down checks.
    Bytes& i32(std::int32_t v) {
        std::uint8_t x[4];
        std::memcpy(x, &v, 4);
        b.insert(b.end(), x, x + 4);
        return *this;
    }
    // Colours are unsigned, but their bit pattern is kept through the signed conversion, as C++20
    // requires, so a colour is written as the same four bytes.
    Bytes& u32(std::uint32_t v) { return i32(static_cast<std::int32_t>(v)); }
    Bytes& u8(std::uint8_t v) {
        b.push_back(v);
        return *this;
    }
    // Eight bytes of the IEEE double in memory order; 1.0, for example, becomes 00 00 00 00 00 00
    // F0 3F.
    Bytes& f64(double v) {
        std::uint8_t x[8];
        std::memcpy(x, &v, 8);
        b.insert(b.end(), x, x + 8);
        return *this;
    }
    // A text is stored as its byte count as an int32, followed by the raw bytes with no
    // terminator; the count is in bytes, not characters, so "ñ" gets a count of 2.
    Bytes& str(std::string_view s) { return i32(static_cast<std::int32_t>(s.size())).raw(s); }
    // Drops the last n bytes to build a truncated file; n must be at most the current size.
    Bytes& cut(std::size_t n) {
        b.resize(b.size() - n);
        return *this;
    }
};

// Turns digits and uppercase A to F into bytes, two digits per byte with the high nibble first,
// and skips any other character, so the expected bytes can be spaced and grouped freely; "0A 1B"
// gives {0x0A, 0x1B}, and a lone trailing digit is dropped.
std::vector<std::uint8_t> Hex(std::string_view text) {
    std::vector<std::uint8_t> out;
    int nibbles = 0;
    std::uint8_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            continue;
        // Shifts the first digit into the high nibble; after the second digit, v holds the whole
        // byte.
        v = static_cast<std::uint8_t>(v << 4 | d);
        if (++nibbles == 2) {
            out.push_back(v);
            nibbles = 0;
            v = 0;
        }
    }
    return out;
}

// Signature, version and the ten texts of a file of the given kind text.
Bytes Header(std::int32_t Version, std::string_view KindText, std::string_view Last = "P",
             std::string_view First = "U*V") {
    Bytes f;
    // The ten texts follow the version in this order: the kind text, the first formula, seven
    // fixed number texts, and Last. No curve list is appended, so a bare Header is itself the "no
    // solution list" case.
    f.raw("QelVoxi").i32(Version).str(KindText).str(First);
    for (const char* t : {"-1", "1", "-2", "2", "3", "0", "0"})
        f.str(t);
    // Callers append the curve lists their kind needs after this tenth text.
    return f.str(Last);
}

// A formula of Count copies of Letter.
std::string Formula(std::size_t Count, std::string_view Letter = "u") {
    // With a multibyte Letter such as "ñ", the result has Count characters but more bytes than
    // that; the length tests rely on this to tell character limits from byte limits.
    std::string out;
    for (std::size_t i = 0; i < Count; ++i)
        out += Letter;
    return out;
}

// A file of the given kind text without curves whose text Index is Text.
std::vector<std::uint8_t> FileWithText(std::string_view KindText, int Index, const std::string& Text) {
    // The same defaults as Header, with index 0 holding the kind text and indices 2 to 8 holding
    // the seven number fields.
    std::array<std::string, 10> texts = {
        std::string(KindText), "U*V", "-1", "1", "-2", "2", "3", "0", "0", "P"};
    // Index must be in the range 0 to 9; the array's operator[] does not check it.
    texts[static_cast<std::size_t>(Index)] = Text;
    Bytes f;
    f.raw("QelVoxi").i32(3);
    for (const std::string& t : texts)
        f.str(t);
    // Two -1 counts give an empty solution list and an empty auxiliary list; the kinds that these
    // tests pass here need no other list.
    return f.i32(-1).i32(-1).b;
}

// A valid kind-6 file up to and including its settings.
Bytes Kind6Prefix(std::int32_t Version) {
    // The tenth text is the one the writer stores for kinds above 3, so a file built here matches
    // the writer's output byte for byte.
    Bytes f = Header(Version, "6", "not used for this ODE type");
    f.i32(-1);                                                                 // solution curves
    // Last curve index 0 and its last point index 1, then the colour, then the 3-D points (1, 2,
    // 3) and (4, 5, 6) as six doubles.
    f.i32(0).i32(1).u32(0xFF00FF00).f64(1).f64(2).f64(3).f64(4).f64(5).f64(6); // curves on the surface
    f.i32(-1);                                                                 // discriminant on the surface
    return f;
}

// Appends the surface settings in the order the reader takes them: twelve slider bytes, five
// triples of doubles, the zoom, two hue-box points and two meter X values. The defaults equal the
// settings of the exact-layout tests, and the parameters let the damaged-file table push one value
// out of range.
Bytes& Settings(Bytes& f, std::uint8_t FirstSlider = 100, double Zoom = 2, std::int32_t HsX = 30,
                std::int32_t MeterX = 141, double EyeU = 0) {
    // The damaged table refuses 128 here, while the round trip accepts 0 and 127.
    f.u8(FirstSlider);
    for (int i = 1; i < 12; ++i)
        f.u8(static_cast<std::uint8_t>(i));
    // The fourth triple (v == 3) is the eye, so EyeU replaces only its first value; the other
    // triples start with 1, 2, 3 and 5, matching U, V, W and Light in the layout test.
    for (int v = 0; v < 5; ++v)
        f.f64(v == 3 ? EyeU : v + 1).f64(0.5).f64(-0.5);
    f.f64(Zoom);
    // The curves hue point X and Y, then the back hue point X and Y; an X of 176 is refused, while
    // the round trip accepts 175.
    f.i32(HsX).i32(45).i32(112).i32(89);
    // CurvesMeterX and then BackMeterX; a value of -1 is refused.
    f.i32(MeterX).i32(98);
    return f;
}

// Adds a temporary directory, file read and write helpers, and a record of the current equation so
// that a failed load can be shown to have left it alone.
class OdeFileTest : public OdeKindTest {
protected:
    // Releases the equation object a test built before the base fixture's own teardown runs.
    void TearDown() override {
        CurrentOde.reset();
        OdeKindTest::TearDown();
    }

    // The file lies inside the temporary directory, which QTemporaryDir removes when the fixture
    // is destroyed.
    std::string PathOf(const char* Name) const { return Dir.filePath(Name).toStdString(); }

    // Truncate drops any older content, so a shorter file has no leftover tail. A failed open is a
    // non-fatal expectation, so the test goes on and fails at its later checks. The QFile closes
    // when it goes out of scope, before the path is returned.
    std::string WriteFile(const std::vector<std::uint8_t>& Data, const char* Name = "case.qzt") const {
        const std::string path = PathOf(Name);
        QFile f(QString::fromStdString(path));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(reinterpret_cast<const char*>(Data.data()), static_cast<qint64>(Data.size()));
        return path;
    }

    // Reads the whole file back as bytes, for comparison with a hand-built Bytes result.
    std::vector<std::uint8_t> ReadBack(const std::string& Path) const {
        QFile f(QString::fromStdString(Path));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        return {all.begin(), all.end()};
    }

    // An equation in the window that a failed read must leave alone.
    void SetUpCurrentEquation() {
        // Kind 3 with one curve of two points: true starts a new curve and false appends to it,
        // which gives the Last values of 0 and 1 checked later.
        CurrentOde = CreateOde(3);
        const double p[2] = {0.25, 0.75};
        CurrentOde->AddCurvePoint(p, true);
        CurrentOde->AddCurvePoint(p, false);
        Before = CurrentOde.get();
        // These texts match nothing any test file holds, so a text copied in from a file would
        // show.
        Form.InputTexts = {"3", "f", "a", "b", "c", "d", "e", "p", "q", "g"};
        Form.OdeKind = 3;
        Form.Saved = false;
    }

    // The pointer is compared first, so an equal but replaced object still fails; the non-null
    // assertion guards the dereferences that follow.
    void ExpectCurrentEquationUntouched() {
        EXPECT_EQ(CurrentOde.get(), Before);
        ASSERT_NE(CurrentOde, nullptr);
        EXPECT_EQ(CurrentOde->SolutionCurves.Last, 0);
        EXPECT_EQ(CurrentOde->SolutionCurves.Items[0].Last, 1);
        EXPECT_EQ(Form.InputTexts,
                  (std::array<std::string, 10>{"3", "f", "a", "b", "c", "d", "e", "p", "q", "g"}));
        EXPECT_EQ(Form.OdeKind, 3);
        EXPECT_FALSE(Form.Saved);
    }

    QTemporaryDir Dir;
    // Not owned; kept only to compare with CurrentOde.
    TOde* Before = nullptr;
};

// Last is the highest used index, and -1 means empty. A written curve with fewer than two points
// must read back empty, and its colour is not compared; the other curves must match point for
// point.
void ExpectSameCurves(const cv2DArray& Written, const cv2DArray& Read) {
    ASSERT_EQ(Read.Last, Written.Last);
    for (std::int32_t i = 0; i <= Written.Last; ++i) {
        SCOPED_TRACE(i);
        const cv2D& w = Written.Items[i];
        const cv2D& r = Read.Items[i];
        if (w.Last < 1) {
            EXPECT_EQ(r.Last, -1); // one point or none: stored as empty
            continue;
        }
        ASSERT_EQ(r.Last, w.Last);
        EXPECT_EQ(r.Color, w.Color);
        for (std::int32_t j = 0; j <= w.Last; ++j)
            EXPECT_EQ(r.Points[j], w.Points[j]);
    }
}

// Each code from -1 to -8 maps to its fixed message; 0 and -9, which lie outside the table, give
// the empty text.
TEST(OdeFileErrors, EveryCodeHasItsMessage) {
    const struct {
        std::int32_t Code;
        const char* Text;
    } table[] = {
        {-1, "Tipo de fichero desconocido"},
        {-2, "El fichero no fue creado con este programa"},
        {-3, "Fichero sin asignar"},
        {-4, "Error al escribir en el fichero"},
        {-5, "Error al leer el fichero"},
        {-6, "Versión demasiado nueva"},
        {-7, "Error al leer el fichero\nUna fórmula no puede pasar de 10000 caracteres"},
        {-8, "Error al leer el fichero\nUn campo numérico no puede pasar de 32767 caracteres"},
    };
    for (const auto& c : table)
        EXPECT_EQ(FileErrorText(c.Code), c.Text) << c.Code;
    EXPECT_EQ(FileErrorText(0), "");
    EXPECT_EQ(FileErrorText(-9), "");
}

// A save that left the file damaged says so, and gives the copy of the earlier contents
// alone on the last line, whatever its name holds; a copy is only ever named for a write.
TEST(OdeFileErrors, AFileLeftDamagedGivesTheCopyOnALineOfItsOwn) {
    // The second path holds spaces and non-ASCII characters; the path must be appended unchanged
    // after the fixed lines, with no quoting.
    for (const std::string copy : {"/tmp/.velmora-Ab12Cd.tmp", "/home/a b/ñ-dir/.velmora-x y.tmp"}) {
        EXPECT_EQ(FileErrorText(feWriting, copy), "Error al escribir en el fichero\n"
                                                  "El propio fichero ha quedado dañado.\n"
                                                  "Su contenido anterior está en:\n" +
                                                      copy);
        // For a read error the copy argument is ignored, and only the plain read message comes
        // back.
        EXPECT_EQ(FileErrorText(feReading, copy), "Error al leer el fichero");
    }
}

// TFileReader walks a byte span, with Position and a sticky Failed flag. An int32 with too few
// bytes left returns 1, sets Failed and takes nothing. A negative string count reads as an empty
// string without failing, and a count beyond the data fails.
TEST(OdeFileStreams, IntegersAndStringsAtTheEndOfTheData) {
    const std::uint8_t four[] = {0x78, 0x56, 0x34, 0x12};
    TFileReader r{four};
    // The bytes 78 56 34 12 are read low byte first, which gives 0x12345678.
    EXPECT_EQ(ReadFileInt32(r), 0x12345678);
    EXPECT_FALSE(r.Failed);
    // Nothing left: the preset 1, no bytes taken.
    EXPECT_EQ(ReadFileInt32(r), 1);
    EXPECT_TRUE(r.Failed);

    const std::uint8_t three[] = {0xFF, 0xFF, 0xFF};
    TFileReader short3{three};
    EXPECT_EQ(ReadFileInt32(short3), 1);
    // Three bytes are not enough for an int32, so no partial read takes place and Position stays
    // at 0.
    EXPECT_EQ(short3.Position, 0u);

    const auto negative = Bytes().i32(-5).raw("abc").b;
    TFileReader n{negative};
    EXPECT_EQ(ReadFileString(n), "");
    // Only the four-byte count is consumed; "abc" is left for the next read.
    EXPECT_EQ(n.Position, 4u);
    EXPECT_FALSE(n.Failed);

    const auto tooLong = Bytes().i32(4).raw("abc").b;
    TFileReader t{tooLong};
    EXPECT_EQ(ReadFileString(t), "");
    EXPECT_TRUE(t.Failed);

    std::vector<std::uint8_t> out;
    WriteFileString(out, "");
    WriteFileString(out, "ñ");
    WriteFileInt32(out, -2);
    // Each string is a four-byte byte count followed by its bytes: "" is four zero bytes, and "ñ"
    // is a count of 2 followed by its two UTF-8 bytes.
    EXPECT_EQ(out, Hex("00000000 02000000 C3B1 FEFFFFFF"));
}

// Kind 0 saved through SaveEquation must give exactly these bytes. The stale kind text is replaced
// by "0", text 6 ("9") is written as "5" because kind 0 does not use that bound, and the one-point
// curve is written as -1.
TEST_F(OdeFileTest, SmallExplicitFileHasTheExactBytes) {
    Form.OdeKind = 0;
    Form.InputTexts = {"stale", "V", "-1", "1", "-2", "2", "9", "0.5", "", "U+P"};
    CurrentOde = CreateOde(0);
    // This colour applies to the curves added after it and appears in the file as its four
    // little-endian bytes.
    CurveColorBGRA = 0xFF112233u;
    const double a[2] = {1, 2}, b[2] = {0.5, -0.25}, c[2] = {3, 3};
    CurrentOde->AddCurvePoint(a, true);
    CurrentOde->AddCurvePoint(b, false);
    CurrentOde->AddCurvePoint(c, true); // a curve of one point
    const std::string path = PathOf("small.qzt");

    // Success returns 0, marks the form as saved and rewrites Form.InputTexts[0] to the kind.
    EXPECT_EQ(SaveEquation(path), 0);

    EXPECT_TRUE(Form.Saved);
    EXPECT_EQ(Form.InputTexts[0], "0");
    EXPECT_EQ(ReadBack(path), Hex("51 65 6C 56 6F 78 69"                             // QelVoxi
                                  "03 00 00 00"                                      // version
                                  "01 00 00 00 30   01 00 00 00 56"                  // "0" "V"
                                  "02 00 00 00 2D 31   01 00 00 00 31"               // "-1" "1"
                                  "02 00 00 00 2D 32   01 00 00 00 32"               // "-2" "2"
                                  "01 00 00 00 35"                                   // bound unused: "5"
                                  "03 00 00 00 30 2E 35   00 00 00 00"               // "0.5" ""
                                  "03 00 00 00 55 2B 50"                             // "U+P"
                                  "01 00 00 00"                                      // last curve 1
                                  "01 00 00 00 33 22 11 FF"                          // last point 1, colour
                                  "00 00 00 00 00 00 F0 3F  00 00 00 00 00 00 00 40" // (1, 2)
                                  "00 00 00 00 00 00 E0 3F  00 00 00 00 00 00 D0 BF" // (0.5, -0.25)
                                  "FF FF FF FF"                                      // the one-point curve
                                  "FF FF FF FF"));                                   // no auxiliary curves
}

// EncodeEquationFile is checked with no file in between. The writer takes the kind from Kind, not
// from Texts[0] ("x"), and replaces the tenth text ("G") with the fixed kind-6 text, which is why
// Kind6Prefix's bytes match.
TEST_F(OdeFileTest, SurfaceKindRecordHasTheExactLayout) {
    TEquationFile f;
    f.Kind = 6;
    f.Texts = {"x", "U*V", "-1", "1", "-2", "2", "3", "0", "0", "G"};
    f.Kind6.Curves3D = {{0xFF00FF00u, {{1, 2, 3}, {4, 5, 6}}}};
    f.Kind6.Discriminant3D = {};
    TSurfaceSettings& s = f.Kind6.Settings;
    s.Sliders = {100, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    s.U = {1, 0.5, -0.5};
    s.V = {2, 0.5, -0.5};
    s.W = {3, 0.5, -0.5};
    s.Eye = {0, 0.5, -0.5};
    s.Light = {5, 0.5, -0.5};
    s.Zoom = 2;
    s.CurvesHSPoint = {30, 45};
    s.BackHSPoint = {112, 89};
    s.CurvesMeterX = 141;
    s.BackMeterX = 98;
    f.AuxCurves.Items.resize(1);
    f.AuxCurves.Items[0].Last = 0; // one point: stored as -1
    f.AuxCurves.Items[0].Points = {{7, 7}};
    f.AuxCurves.Last = 0;

    Bytes expected = Kind6Prefix(3);
    Settings(expected);
    // An auxiliary list with last index 0, whose single one-point curve is written as -1.
    expected.i32(0).i32(-1);
    EXPECT_EQ(EncodeEquationFile(f), expected.b);
}

// Every kind but 6 (whose save needs settings data) goes through SaveEquation and LoadEquation and
// must come back with the same kind, texts and curves, and as a fresh object of the same dynamic
// type.
TEST_F(OdeFileTest, EveryKindComesBackWithItsTextsAndCurves) {
    const std::array<std::string, 10> typed = {"",        "U^2+Ñ", "-1.5", "2*pi", "-2",
                                               "sqrt(2)", "4",     "0.5",  "-0.5", "V-P"};
    for (std::int32_t kind : {0, 1, 2, 3, 4, 5, 7}) {
        SCOPED_TRACE(kind);
        Form.OdeKind = kind;
        Form.InputTexts = typed;
        CurrentOde = CreateOde(kind);
        // More curves than the initial 20 and one longer than the initial 50 points;
        // every fifth curve has a single point.
        for (int i = 0; i < 23; ++i) {
            // i * 0x010203 gives each curve a different colour, so a curve read back in the wrong
            // order would show.
            CurveColorBGRA = 0xFF000000u + static_cast<TColor32>(i * 0x010203);
            // Curves 3, 8, 13 and 18 have one point, curve 7 has 120, and curve i otherwise has 2
            // + i; curve 4, for example, has 6.
            const int n = i % 5 == 3 ? 1 : (i == 7 ? 120 : 2 + i);
            for (int j = 0; j < n; ++j) {
                const double p[2] = {i + j / 128.0, -j * 0.1};
                CurrentOde->AddCurvePoint(p, j == 0);
            }
        }
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < (i == 1 ? 1 : 4); ++j) {
                // Values near 1e-300 prove the doubles are stored bit for bit; auxiliary curve 1
                // has a single point and must come back empty.
                const double p[2] = {j * 0.3, i * 1e-300};
                CurrentOde->AddAuxCurvePoint(p, j == 0);
            }
        // dynamic_cast yields null for objects that are not TOdeIf, so only those objects get
        // discriminant points.
        if (auto* implicit = dynamic_cast<TOdeIf*>(CurrentOde.get()))
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 3; ++j) {
                    const double p[4] = {j * 0.25, i - 0.5, 0, 0};
                    implicit->AddDiscriminantPoint(p, j == 0);
                }
        const std::string path = PathOf("kind.qzt");
        ASSERT_EQ(SaveEquation(path), 0);
        // The saved object is moved aside, a kind-0 object is installed and the form is set to
        // kind 8, so the load must overwrite every one of them.
        const std::unique_ptr<TOde> written = std::move(CurrentOde);

        CurrentOde = CreateOde(0);
        Form.InputTexts = {};
        Form.OdeKind = 8;
        Form.Saved = false;
        TEquationFile file;
        ASSERT_EQ(LoadEquation(path, file), 0);

        EXPECT_EQ(Form.OdeKind, kind);
        EXPECT_EQ(file.Kind, kind);
        EXPECT_EQ(file.Version, 3);
        EXPECT_TRUE(Form.Saved);
        std::array<std::string, 10> expected = typed;
        expected[0] = std::to_string(kind);
        // Kinds 2, 3 and 7 keep their bound text "4", and the others read "5". Kinds above 3 read
        // the fixed text instead of "V-P".
        if (kind != 2 && kind != 3 && kind != 7) expected[6] = "5";
        if (kind > 3) expected[9] = "not used for this ODE type";
        EXPECT_EQ(Form.InputTexts, expected);
        EXPECT_EQ(file.Texts, expected);
        ASSERT_NE(CurrentOde.get(), written.get());
        const TOde &now = *CurrentOde, &then = *written;
        EXPECT_EQ(typeid(now), typeid(then));
        ExpectSameCurves(written->SolutionCurves, CurrentOde->SolutionCurves);
        ExpectSameCurves(written->AuxCurves, CurrentOde->AuxCurves);
        if (kind == 2)
            ExpectSameCurves(dynamic_cast<TOdeIf&>(*written).Discriminant,
                             dynamic_cast<TOdeIf&>(*CurrentOde).Discriminant);
        // The object goes on growing its lists after the read.
        const double p[2] = {0, 0};
        // Curves 0 to 22 were loaded, so the next new curve gets index 23.
        CurrentOde->AddCurvePoint(p, true);
        EXPECT_EQ(CurrentOde->SolutionCurves.Last, 23);
    }
}

// A version-3 kind-6 record must parse back with its settings, and a hand-built version-2 file
// must parse without any. The one-point curve and the empty curve still count as entries and come
// back with no points.
TEST_F(OdeFileTest, SurfaceKindRecordsComeBackInBothVersions) {
    TEquationFile f;
    f.Kind = 6;
    f.Texts = {"6", "U*V-W", "-1", "1", "-2", "2", "3", "0", "0", "not used for this ODE type"};
    f.Kind6.Curves3D = {{0xFF102030u, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}, {0xFF0000FFu, {{1, 1, 1}}}, {}};
    f.Kind6.Discriminant3D = {{0xFFC8C8C8u, {{0, 0, 0}, {0.5, 0.25, -1}}}};
    f.Kind6.Settings.Sliders = {0, 127, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    f.Kind6.Settings.U = {0.1, 0.2, 0.3};
    f.Kind6.Settings.Eye = {-4, 5, 6};
    f.Kind6.Settings.Light = {7, -8, 9};
    f.Kind6.Settings.Zoom = 250.5;
    f.Kind6.Settings.CurvesHSPoint = {0, 175};
    f.Kind6.Settings.BackHSPoint = {175, 0};
    f.Kind6.Settings.CurvesMeterX = 3;
    f.Kind6.Settings.BackMeterX = 170;

    TEquationFile r;
    ASSERT_EQ(ParseEquationFile(EncodeEquationFile(f), r), 0);
    EXPECT_EQ(r.Kind, 6);
    EXPECT_EQ(r.Texts, f.Texts);
    EXPECT_TRUE(r.HasSurfaceSettings);
    ASSERT_EQ(r.Kind6.Curves3D.size(), 3u);
    EXPECT_EQ(r.Kind6.Curves3D[0].Color, 0xFF102030u);
    EXPECT_EQ(r.Kind6.Curves3D[0].Points, f.Kind6.Curves3D[0].Points);
    EXPECT_TRUE(r.Kind6.Curves3D[1].Points.empty()); // the one-point curve
    EXPECT_TRUE(r.Kind6.Curves3D[2].Points.empty());
    ASSERT_EQ(r.Kind6.Discriminant3D.size(), 1u);
    EXPECT_EQ(r.Kind6.Discriminant3D[0].Points, f.Kind6.Discriminant3D[0].Points);
    const TSurfaceSettings& s = r.Kind6.Settings;
    EXPECT_EQ(s.Sliders, f.Kind6.Settings.Sliders);
    EXPECT_EQ(s.U, f.Kind6.Settings.U);
    EXPECT_EQ(s.Eye, f.Kind6.Settings.Eye);
    EXPECT_EQ(s.Light, f.Kind6.Settings.Light);
    EXPECT_EQ(s.Zoom, 250.5);
    EXPECT_EQ(s.CurvesHSPoint.X, 0);
    EXPECT_EQ(s.CurvesHSPoint.Y, 175);
    EXPECT_EQ(s.BackHSPoint.X, 175);
    EXPECT_EQ(s.CurvesMeterX, 3);
    EXPECT_EQ(s.BackMeterX, 170);

    // Version 2: the same lists, no settings, then the auxiliary curves.
    Bytes v2 = Kind6Prefix(2);
    // In version 2 the auxiliary list follows the discriminant directly: last index 0, last point
    // 1, a colour and four doubles forming two 2-D points.
    v2.i32(0).i32(1).u32(0xFF000000).f64(1).f64(2).f64(3).f64(4);
    TEquationFile old;
    ASSERT_EQ(ParseEquationFile(v2.b, old), 0);
    EXPECT_EQ(old.Version, 2);
    EXPECT_FALSE(old.HasSurfaceSettings);
    ASSERT_EQ(old.Kind6.Curves3D.size(), 1u);
    EXPECT_EQ(old.Kind6.Curves3D[0].Points, (std::vector<Vector3>{{1, 2, 3}, {4, 5, 6}}));
    EXPECT_TRUE(old.Kind6.Discriminant3D.empty());
    ASSERT_EQ(old.AuxCurves.Last, 0);
    EXPECT_EQ(old.AuxCurves.Items[0].Points, (std::vector<Vector2>{{1, 2}, {3, 4}}));
}

// A kind-2 file may stop after its discriminant list, or carry one stray byte there; both load,
// with an empty auxiliary list.
TEST_F(OdeFileTest, FilesMayEndBeforeTheAuxiliaryCurves) {
    for (const bool strayByte : {false, true}) {
        SCOPED_TRACE(strayByte);
        Bytes f = Header(3, "2");
        f.i32(0).i32(1).u32(0xFF0000FF).f64(1).f64(2).f64(3).f64(4); // solutions
        f.i32(-1);                                                   // discriminant
        if (strayByte) f.u8(0xFF);
        TEquationFile r;
        ASSERT_EQ(LoadEquation(WriteFile(f.b), r), 0);
        EXPECT_EQ(CurrentOde->AuxCurves.Last, -1);
        EXPECT_EQ(CurrentOde->SolutionCurves.Items[0].Points[1], (Vector2{3, 4}));
    }
}

// A negative last index reads as empty, whether it belongs to a curve (-3) or to the auxiliary
// list (-7), and the empty list still accepts new points.
TEST_F(OdeFileTest, NegativeIndicesReadAsEmpty) {
    Bytes f = Header(3, "0");
    // Solution last index 1: curve 0 has -3, and curve 1 has last point 1, a colour and two
    // points.
    f.i32(1).i32(-3).i32(1).u32(0xFF0000FF).f64(1).f64(2).f64(3).f64(4); // curve 0 empty
    f.i32(-7);                                                           // no auxiliary curves
    TEquationFile r;
    ASSERT_EQ(LoadEquation(WriteFile(f.b), r), 0);
    EXPECT_EQ(CurrentOde->SolutionCurves.Last, 1);
    EXPECT_EQ(CurrentOde->SolutionCurves.Items[0].Last, -1);
    EXPECT_EQ(CurrentOde->SolutionCurves.Items[1].Last, 1);
    EXPECT_EQ(CurrentOde->AuxCurves.Last, -1);
    const double p[2] = {0, 0};
    CurrentOde->AddAuxCurvePoint(p, true); // the list is usable
    EXPECT_EQ(CurrentOde->AuxCurves.Last, 0);
}

// Each damaged file goes through ParseEquationFile and through LoadEquation, and both must return
// the listed code. Kind 99 stays in the record, and the current equation stays whole. "largest
// version" and "negative version" have no curve lists, yet still give -6 and -1, so the version is
// judged before the lists are read.
TEST_F(OdeFileTest, DamagedFilesAreRefusedAndChangeNothing) {
    // The arguments fill Settings' parameters from the left, so a case names only the values up to
    // the one it breaks; -1 closes the file with an empty auxiliary list.
    const auto withSettings = [](auto... a) {
        Bytes f = Kind6Prefix(3);
        Settings(f, a...);
        return f.i32(-1);
    };
    std::vector<std::uint8_t> otherSignature = Header(3, "0").i32(-1).i32(-1).b;
    // Index 6 is the last of the seven signature bytes.
    otherSignature[6] = 'j';
    const struct {
        const char* Name;
        std::vector<std::uint8_t> Data;
        std::int32_t Code;
    } table[] = {
        {"empty file", {}, -2},
        {"shorter than the signature", Bytes().raw("Qel").b, -2},
        {"other signature", otherSignature, -2},
        {"version 4", Header(4, "0").i32(-1).i32(-1).b, -6},
        {"largest version", Header(0x7FFFFFFF, "0").b, -6},
        {"version 1", Header(1, "0").i32(-1).i32(-1).b, -1},
        {"negative version", Header(-3, "0").b, -1},
        {"kind 8", Header(3, "8").i32(-1).i32(-1).b, -1},
        {"kind -1", Header(3, "-1").i32(-1).i32(-1).b, -1},
        {"ends inside the version", Bytes().raw("QelVoxi").u8(3).u8(0).b, -5},
        {"ends inside the texts", Header(3, "0").cut(6).b, -5},
        {"text longer than the file", Bytes().raw("QelVoxi").i32(3).i32(0x7FFFFFFF).raw("0").b, -5},
        {"no solution list", Header(3, "0").b, -5},
        {"curve count beyond the file", Header(3, "0").i32(0x7FFFFFF0).i32(-1).b, -5},
        {"point count beyond the file", Header(3, "0").i32(0).i32(0x7FFFFFFF).i32(0).f64(1).b, -5},
        {"ends inside the points", Header(3, "0").i32(0).i32(1).i32(0).f64(1).f64(2).f64(3).b, -5},
        {"ends before the colour", Header(3, "0").i32(0).i32(1).u8(0).b, -5},
        {"implicit kind without discriminant", Header(3, "2").i32(-1).b, -5},
        {"first formula over the bound", Header(3, "0", "P", Formula(MaxFormulaLength + 1)).i32(-1).i32(-1).b,
         -7},
        {"second formula over the bound", Header(3, "1", Formula(MaxFormulaLength + 1)).i32(-1).i32(-1).b,
         -7},
        {"first formula of more bytes than four times the bound",
         Header(3, "0", "P", Formula(4 * MaxFormulaLength + 1)).i32(-1).i32(-1).b, -7},
        {"auxiliary list cut short", Header(3, "0").i32(-1).u8(0xFF).u8(0xFF).b, -5},
        {"3-D point count beyond the file", Header(3, "6").i32(-1).i32(0).i32(1000).i32(0).b, -5},
        {"settings cut short", Kind6Prefix(3).u8(1).b, -5},
        {"slider beyond its bar", withSettings(128).b, -5},
        {"zoom not a number", withSettings(100, std::nan("")).b, -5},
        {"zoom zero", withSettings(100, 0.0).b, -5},
        {"marker outside the hue box", withSettings(100, 2.0, 176).b, -5},
        {"meter marker outside", withSettings(100, 2.0, 30, -1).b, -5},
        {"infinite eye", withSettings(100, 2.0, 30, 141, INFINITY).b, -5},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.Name);
        TEquationFile parsed;
        // 99 is no valid kind, so it still being there shows the parser wrote nothing into the
        // record on failure.
        parsed.Kind = 99;
        EXPECT_EQ(ParseEquationFile(c.Data, parsed), c.Code);
        EXPECT_EQ(parsed.Kind, 99);

        // The equation is rebuilt for each case, so each case starts from the same known state.
        SetUpCurrentEquation();
        TEquationFile loaded;
        loaded.Kind = 99;
        EXPECT_EQ(LoadEquation(WriteFile(c.Data), loaded), c.Code);
        EXPECT_EQ(loaded.Kind, 99);
        ExpectCurrentEquationUntouched();
    }
}

// The bytes this process has read from files so far, as the system counts them.
std::uint64_t BytesReadSoFar() {
    // On Linux, rchar counts every byte this process has passed through read calls, from any file,
    // including this read of /proc itself.
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    // The file is a list of "key: value" lines; the loop stops at the first line that does not
    // parse.
    while (io >> key >> value)
        if (key == "rchar:") return value;
    ADD_FAILURE() << "no count of bytes read";
    return 0;
}

// A file one byte larger than MaxFileBytes must be refused with -5, and the counter must grow by
// less than 1 MiB (1u << 20 = 1048576 bytes), which shows the size is checked before the contents
// are read.
TEST_F(OdeFileTest, OversizedFileIsRefusedUnread) {
    // A valid beginning in a sparse file larger than any equation file.
    const std::string path = WriteFile(Header(3, "0").i32(-1).i32(-1).b, "huge.qzt");
    QFile f(QString::fromStdString(path));
    // Resizing fills with zeros without writing them, so the large file costs little disk space.
    ASSERT_TRUE(f.resize(MaxFileBytes + 1));
    SetUpCurrentEquation();
    TEquationFile file;
    const std::uint64_t readBefore = BytesReadSoFar();
    EXPECT_EQ(LoadEquation(path, file), -5);
    EXPECT_LT(BytesReadSoFar() - readBefore, 1u << 20) << "the file was read";
    ExpectCurrentEquationUntouched();
}

// A box counts characters, not bytes; the text of a kind without a second formula goes
// into no box.
TEST_F(OdeFileTest, FormulasAsLongAsABoxTakesAreRead) {
    // twoByte has exactly MaxFormulaLength characters but twice as many bytes, so only a character
    // count accepts it.
    const std::string twoByte = Formula(MaxFormulaLength, "ñ"), plain = Formula(MaxFormulaLength);
    // Each tuple is kind, first formula and last text, and Header takes them as last, then first.
    // Kind 4's last text is twice the bound and is still read unchanged, as kinds above 3 put that
    // text into no box.
    for (const auto& [kind, first, last] : {std::tuple{"0", twoByte, plain}, {"4", plain, plain + plain}}) {
        SCOPED_TRACE(kind);
        TEquationFile parsed;
        ASSERT_EQ(ParseEquationFile(Header(3, kind, last, first).i32(-1).i32(-1).b, parsed), 0);
        EXPECT_EQ(parsed.Texts[1], first);
        EXPECT_EQ(parsed.Texts[9], last);
    }
}

// A formula is counted as its box counts it: a line break "\r\n" is one character there,
// and so is a lone "\r"; a character of three bytes is one.
TEST_F(OdeFileTest, AFormulaIsCountedAsItsBoxCountsIt) {
    // Length - 2 letters, a break and "u" make Length characters when the break counts as one.
    // withBreak(MaxFormulaLength, "\r\n") therefore has one byte more than the bound, yet still
    // counts as exactly the bound.
    const auto withBreak = [](std::size_t Length, std::string_view Break) {
        return Formula(Length - 2) + std::string(Break) + "u";
    };
    const struct {
        const char* Name;
        std::string Text;
        std::int32_t Code;
    } table[] = {
        {"\\r\\n in 10000", withBreak(MaxFormulaLength, "\r\n"), 0},
        {"\\r\\n in 10001", withBreak(MaxFormulaLength + 1, "\r\n"), feFormulaTooLong},
        {"\\r in 10000", withBreak(MaxFormulaLength, "\r"), 0},
        {"\\r in 10001", withBreak(MaxFormulaLength + 1, "\r"), feFormulaTooLong},
        {"three-byte characters, 10000", Formula(MaxFormulaLength, "\u20ac"), 0},
        {"three-byte characters, 10001", Formula(MaxFormulaLength + 1, "\u20ac"), feFormulaTooLong},
    };
    for (const auto& c : table) {
        // Kind 1 uses both formulas, so the rule is checked on text 1 and on text 9.
        for (const int index : {1, 9}) {
            SCOPED_TRACE(std::string(c.Name) + ", text " + std::to_string(index));
            TEquationFile parsed;
            ASSERT_EQ(ParseEquationFile(FileWithText("1", index, c.Text), parsed), c.Code);
            if (c.Code == 0) {
                EXPECT_EQ(parsed.Texts[static_cast<std::size_t>(index)], c.Text);
            }
        }
    }
}

// A line edit would cut a number field longer than it takes, and so change its value: such
// a file is refused, whichever of the seven fields it is. The edit counts characters, not
// bytes; the bound of a kind without one goes into no edit.
TEST_F(OdeFileTest, NumberFieldsLongerThanTheirBoxesAreRefused) {
    // full is exactly MaxFieldLength characters long but takes twice as many bytes.
    const std::string full = Formula(MaxFieldLength, "ñ");
    for (int field = 2; field <= 8; ++field) {
        SCOPED_TRACE("text " + std::to_string(field));
        TEquationFile parsed;
        // One field at a time carries the full text, while the others keep their defaults.
        ASSERT_EQ(ParseEquationFile(FileWithText("3", field, full), parsed), 0);
        EXPECT_EQ(parsed.Texts[static_cast<std::size_t>(field)], full);

        // One more character goes over the bound; the load must return feFieldTooLong and leave
        // the equation as it was.
        const std::vector<std::uint8_t> over = FileWithText("3", field, full + "0");
        SetUpCurrentEquation();
        TEquationFile loaded;
        loaded.Kind = 99;
        EXPECT_EQ(LoadEquation(WriteFile(over), loaded), feFieldTooLong);
        EXPECT_EQ(loaded.Kind, 99);
        ExpectCurrentEquationUntouched();
    }
    TEquationFile parsed;
    // Kind 0 does not use text 6, so a text over the bound there is still read.
    ASSERT_EQ(ParseEquationFile(FileWithText("0", 6, full + "0"), parsed), 0);
    EXPECT_EQ(parsed.Texts[6], full + "0");

    // The bound of every kind that has one, counted in characters of three bytes too.
    const std::string threeByte = Formula(MaxFieldLength, "\u20ac");
    // Kinds 2, 3, 6 and 7 use text 6, so for them the bound applies both to two-byte and to
    // three-byte characters, through the encoder as well.
    for (const std::int32_t kind : {2, 3, 6, 7}) {
        for (const std::string& text : {full, threeByte}) {
            SCOPED_TRACE("kind " + std::to_string(kind) + ", " + std::to_string(text.size()) + " bytes");
            TEquationFile file;
            file.Kind = kind;
            file.Texts = {std::to_string(kind), "U*V*W*X", "-1", "1", "-2", "2", text, "0", "0", "P"};
            TEquationFile read;
            ASSERT_EQ(ParseEquationFile(EncodeEquationFile(file), read), 0);
            EXPECT_EQ(read.Texts[6], text);
            // A single ASCII character added to a text that sits exactly at the bound must be
            // refused.
            file.Texts[6] += "0";
            EXPECT_EQ(ParseEquationFile(EncodeEquationFile(file), read), feFieldTooLong);
        }
    }
}

// Loading a kind-6 file over a kind-3 equation must build a TOdeNf holding the 3-D curve from the
// file and an empty discriminant.
TEST_F(OdeFileTest, SurfaceKindFileBuildsItsObjectWithTheCurvesOnTheSurface) {
    Bytes f = Kind6Prefix(3);
    Settings(f).i32(-1);
    SetUpCurrentEquation();
    TEquationFile loaded;
    ASSERT_EQ(LoadEquation(WriteFile(f.b), loaded), 0);
    auto* nf = dynamic_cast<TOdeNf*>(CurrentOde.get());
    ASSERT_NE(nf, nullptr);
    EXPECT_EQ(Form.OdeKind, 6);
    // The file holds one curve, so Last is 0, while Items keeps its spare records, as the size
    // check below shows.
    ASSERT_EQ(nf->Curves3D.Last, 0);
    EXPECT_EQ(nf->Curves3D.Items[0].Color, 0xFF00FF00u);
    ASSERT_EQ(nf->Curves3D.Items[0].Last, 1);
    EXPECT_EQ(nf->Curves3D.Items[0].Points[0], (Vector3{1, 2, 3}));
    EXPECT_EQ(nf->Curves3D.Items[0].Points[1], (Vector3{4, 5, 6}));
    EXPECT_EQ(nf->Discriminant3D.Last, -1);
    // The spare records stay for later curves.
    EXPECT_GE(nf->Curves3D.Items.size(), 20u);
}

// Curves and a discriminant drawn on a TOdeNf, then saved and opened again, must come back with
// their colour and points. A later curve must then be appended after the loaded ones.
TEST_F(OdeFileTest, SurfaceKindCurvesComeBackThroughSaveAndOpen) {
    Form.OdeKind = 6;
    Form.InputTexts = {"", "W-U", "-1", "1", "-1", "1", "pi", "0", "0", "x"};
    CurrentOde = CreateOde(6);
    auto* nf = static_cast<TOdeNf*>(CurrentOde.get());
    // Add3DCurvePoint takes the colour from CurveColor when it is called, so the global is set
    // here and restored afterwards for the tests that follow.
    const TColor32 savedColour = CurveColor;
    CurveColor = 0xFF112233u;
    const double p[3][3] = {{0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}, {0.7, 0.8, 0.9}};
    for (int i = 0; i < 3; ++i)
        nf->Add3DCurvePoint(p[i], i == 0);
    nf->Add3DCurvePoint(p[0], true); // a single point: stored empty
    CurveColor = savedColour;
    nf->AddDiscriminant3DPoint(p[2], true);
    nf->AddDiscriminant3DPoint(p[1], false);
    TKind6Data data;
    // FileCurvesOf turns the object's lists into the records that SaveEquation writes as kind-6
    // data.
    data.Curves3D = FileCurvesOf(nf->Curves3D);
    data.Discriminant3D = FileCurvesOf(nf->Discriminant3D);
    // A zoom of zero is refused on reading, as the damaged-file table shows, so a value the reader
    // accepts is set here.
    data.Settings.Zoom = 1;
    const std::string path = PathOf("kind6.qzt");
    ASSERT_EQ(SaveEquation(path, &data), 0);

    CurrentOde = CreateOde(0);
    TEquationFile loaded;
    ASSERT_EQ(LoadEquation(path, loaded), 0);
    nf = dynamic_cast<TOdeNf*>(CurrentOde.get());
    ASSERT_NE(nf, nullptr);
    ASSERT_EQ(nf->Curves3D.Last, 1);
    EXPECT_EQ(nf->Curves3D.Items[0].Color, 0xFF112233u);
    ASSERT_EQ(nf->Curves3D.Items[0].Last, 2);
    EXPECT_EQ(nf->Curves3D.Items[0].Points[2], (Vector3{0.7, 0.8, 0.9}));
    EXPECT_EQ(nf->Curves3D.Items[1].Last, -1);
    ASSERT_EQ(nf->Discriminant3D.Last, 0);
    // The discriminant comes back in TOdeNf::DiscriminantColor.
    EXPECT_EQ(nf->Discriminant3D.Items[0].Color, TOdeNf::DiscriminantColor);
    EXPECT_EQ(nf->Discriminant3D.Items[0].Points[1], (Vector3{0.4, 0.5, 0.6}));
    // A later curve appends after the loaded ones.
    nf->Add3DCurvePoint(p[0], true);
    EXPECT_EQ(nf->Curves3D.Last, 2);
}

// A kind text that is not a plain whole number makes both the parser and the loader throw
// EConvertError to their caller, and the loader must still leave the equation alone.
TEST_F(OdeFileTest, KindTextThatIsNoNumberReachesTheCaller) {
    // Cases: a letter, an empty text, trailing letters, a leading space, a doubled sign, and a
    // number beyond the int32 range.
    for (const char* text : {"x", "", "6a", " 6", "--1", "99999999999"}) {
        SCOPED_TRACE(text);
        const auto data = Header(3, text).i32(-1).i32(-1).b;
        TEquationFile parsed;
        EXPECT_THROW(ParseEquationFile(data, parsed), EConvertError);
        SetUpCurrentEquation();
        EXPECT_THROW(LoadEquation(WriteFile(data), parsed), EConvertError);
        ExpectCurrentEquationUntouched();
    }
}

// A missing file throws EFileOpenError. An empty name instead returns -3, keeps the same object
// and clears Saved.
TEST_F(OdeFileTest, MissingFileReachesTheCallerAndEmptyNameIsReported) {
    SetUpCurrentEquation();
    TEquationFile file;
    EXPECT_THROW(LoadEquation(PathOf("absent.qzt"), file), EFileOpenError);
    ExpectCurrentEquationUntouched();

    Form.Saved = true;
    // Saved is set first, so clearing it is visible.
    EXPECT_EQ(LoadEquation("", file), -3);
    EXPECT_FALSE(Form.Saved);
    EXPECT_EQ(CurrentOde.get(), Before);
}

// Each failed save must clear Saved: an empty name gives -3, a path whose directory is missing
// gives -4 without creating the file, and kind 6 without settings data gives -4 and writes
// nothing.
TEST_F(OdeFileTest, WriteFailuresLeaveTheEquationUnsaved) {
    Form.OdeKind = 4;
    Form.InputTexts = {"", "H", "-1", "1", "-1", "1", "2", "0", "0", "G"};
    CurrentOde = CreateOde(4);

    Form.Saved = true;
    EXPECT_EQ(SaveEquation(""), -3);
    EXPECT_FALSE(Form.Saved);

    Form.Saved = true;
    const std::string missingDir = PathOf("no/such/dir/e.qzt");
    // The directory chain does not exist, so opening the file for writing fails.
    EXPECT_EQ(SaveEquation(missingDir), -4);
    EXPECT_FALSE(Form.Saved);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(missingDir)));

    // Kind 6 needs the settings of the colour window and the surface.
    Form.OdeKind = 6;
    Form.Saved = true;
    // Without a settings argument, kind 6 has nothing to write in its settings record.
    EXPECT_EQ(SaveEquation(PathOf("six.qzt")), -4);
    EXPECT_FALSE(Form.Saved);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(PathOf("six.qzt"))));
}

// SaveEquation with kind-6 data writes the curves and settings it is given, together with the
// auxiliary list of the current object, which is empty here. The result equals the hand-built
// prefix, the default settings and a -1.
TEST_F(OdeFileTest, SurfaceKindIsSavedWithTheGivenSettings) {
    Form.OdeKind = 6;
    Form.InputTexts = {"", "U*V", "-1", "1", "-2", "2", "3", "0", "0", "G"};
    CurrentOde = CreateOde(0); // stands in for the kind's own object, which has its plane curves
    TKind6Data data;
    data.Curves3D = {{0xFF00FF00u, {{1, 2, 3}, {4, 5, 6}}}};
    data.Settings.Sliders = {100, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    data.Settings.U = {1, 0.5, -0.5};
    data.Settings.V = {2, 0.5, -0.5};
    data.Settings.W = {3, 0.5, -0.5};
    data.Settings.Eye = {0, 0.5, -0.5};
    data.Settings.Light = {5, 0.5, -0.5};
    data.Settings.Zoom = 2;
    data.Settings.CurvesHSPoint = {30, 45};
    data.Settings.BackHSPoint = {112, 89};
    data.Settings.CurvesMeterX = 141;
    data.Settings.BackMeterX = 98;
    const std::string path = PathOf("six.qzt");

    ASSERT_EQ(SaveEquation(path, &data), 0);

    EXPECT_TRUE(Form.Saved);
    Bytes expected = Kind6Prefix(3);
    Settings(expected).i32(-1);
    EXPECT_EQ(ReadBack(path), expected.b);
}

// Saving over a 5000-byte file of 0xAB must leave only the new bytes: 7 + 4 + 40 + 37 + 4 + 4 =
// 96. Text 6 is written as "5", and the tenth text is the fixed kind text.
TEST_F(OdeFileTest, SavingReplacesAnEarlierFile) {
    const std::string path = WriteFile(std::vector<std::uint8_t>(5000, 0xAB), "old.qzt");
    Form.OdeKind = 5;
    Form.InputTexts = {"", "L", "-1", "1", "-1", "1", "2", "0", "0", "G"};
    CurrentOde = CreateOde(5);
    Form.Saved = false;
    ASSERT_EQ(SaveEquation(path), 0);
    EXPECT_TRUE(Form.Saved);
    const auto bytes = ReadBack(path);
    // Signature, version, ten counts, the texts "5" "L" "-1" "1" "-1" "1" "5" "0" "0" and the
    // unused formula, two empty lists: nothing of the old 5000 bytes is left.
    EXPECT_EQ(bytes.size(), 7u + 4 + 10 * 4 + (1 + 1 + 2 + 1 + 2 + 1 + 1 + 1 + 1 + 26) + 4 + 4);
    TEquationFile r;
    ASSERT_EQ(LoadEquation(path, r), 0);
    EXPECT_EQ(r.Texts[9], "not used for this ODE type");
    EXPECT_EQ(r.Texts[6], "5");
}

} // namespace
