/*
 * Writes and reads the equation file. It holds a signature, the version, the kind as decimal text,
 * the nine input texts, the solution curves, the 3-D curves and surface settings for kind 6, the
 * discriminant for kind 2 and then the auxiliary curves. Integers are stored as 32 bits and
 * doubles as their 64 bits, both lowest byte first. Parsing goes through a TFileReader whose
 * Failed flag stays set once a read falls short; Need turns any such failure or bad value into a
 * FileCodeError, which ParseEquationFile returns as a code. LoadEquation builds the new equation
 * object and fills it completely before it replaces CurrentOde and the window's texts, and
 * SaveEquation encodes the current object and texts into the file.
 */
#include "equations/FOdeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include "equations/FOdeImplicit.h"
#include "platform/FileWriter.h"
#include "windows/core/ColourTables.h"
#include "windows/core/resstrings.h"

namespace {

constexpr std::int32_t KindCount = 8;
// Bytes of one stored point: two or three doubles of eight bytes.
constexpr std::size_t Point2DBytes = 16;
constexpr std::size_t Point3DBytes = 24;
// Files are read in pieces of 1 MiB.
constexpr std::size_t ReadChunk = std::size_t{1} << 20;

// Kinds whose second formula exists.
bool HasSecondFormula(std::int32_t Kind) {
    return Kind >= 0 && Kind <= 3;
}

// Ends the parse with a file error code.
struct FileCodeError {
    std::int32_t Code;
};

void WriteUInt32(std::vector<std::uint8_t>& Stream, std::uint32_t Value) {
    // Lowest byte first.
    for (int i = 0; i < 4; ++i)
        Stream.push_back(static_cast<std::uint8_t>(Value >> (8 * i)));
}

void WriteDouble(std::vector<std::uint8_t>& Stream, double Value) {
    // The raw bit pattern is stored, so infinities and NaNs come back as they were written.
    const auto bits = std::bit_cast<std::uint64_t>(Value);
    for (int i = 0; i < 8; ++i)
        Stream.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

template <std::size_t N> void WriteVector(std::vector<std::uint8_t>& Stream, const std::array<double, N>& v) {
    for (double x : v)
        WriteDouble(Stream, x);
}

// Any short read or value out of its range makes the file unreadable.
void Need(bool Condition) {
    // The error unwinds to the catch in ParseEquationFile.
    if (!Condition) throw FileCodeError{feReading};
}

std::int32_t ReadInt32(TFileReader& Reader) {
    const std::int32_t v = ReadFileInt32(Reader);
    // A short read returns a dummy value, so only the Failed flag tells.
    Need(!Reader.Failed);
    return v;
}

std::uint32_t ReadUInt32(TFileReader& Reader) {
    return static_cast<std::uint32_t>(ReadInt32(Reader));
}

double ReadDouble(TFileReader& Reader) {
    std::uint8_t b[8];
    Need(Reader.ReadBytes(b, 8));
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= std::uint64_t{b[i]} << (8 * i);
    return std::bit_cast<double>(bits);
}

template <std::size_t N> std::array<double, N> ReadVector(TFileReader& Reader) {
    std::array<double, N> v{};
    for (double& x : v)
        x = ReadDouble(Reader);
    return v;
}

std::string ReadString(TFileReader& Reader) {
    std::string s = ReadFileString(Reader);
    Need(!Reader.Failed);
    return s;
}

// The number of records a list or curve announces, checked against the bytes left so that
// a damaged count cannot ask for more than the file could hold.
std::size_t CountFor(TFileReader& Reader, std::int32_t LastIndex, std::size_t BytesEach) {
    const auto count = static_cast<std::size_t>(LastIndex) + 1;
    // The comparison divides instead of multiplying, so a huge count cannot overflow. For example,
    // with 40 bytes left and 16 bytes per point at most two points fit, so a last index of 2 is
    // refused. For curve lists, 4 bytes is the least that one record takes.
    Need(count <= Reader.Remaining() / BytesEach);
    return count;
}

// A 2-D or 3-D curve list: the last index, then per curve -1 or its last point index,
// colour and points.
void WriteList2D(std::vector<std::uint8_t>& Stream, const cv2DArray& List) {
    // Any negative Last is written as -1, an empty list.
    const std::int32_t last = List.Last < 0 ? -1 : List.Last;
    // The length errors reach SaveEquation as std::exception and become feWriting.
    if (last >= static_cast<std::int32_t>(List.Items.size()))
        throw std::length_error("curve list shorter than its last index");
    WriteFileInt32(Stream, last);
    for (std::int32_t i = 0; i <= last; ++i) {
        const cv2D& c = List.Items[i];
        // A curve of fewer than two points is stored as -1, with no colour or points.
        if (c.Last < 1) {
            WriteFileInt32(Stream, -1);
            continue;
        }
        if (c.Last >= static_cast<std::int32_t>(c.Points.size()))
            throw std::length_error("curve shorter than its last index");
        WriteFileInt32(Stream, c.Last);
        WriteUInt32(Stream, c.Color);
        for (std::int32_t j = 0; j <= c.Last; ++j)
            WriteVector(Stream, c.Points[j]);
    }
}

void WriteList3D(std::vector<std::uint8_t>& Stream, const TFileCurves3D& List) {
    if (List.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("curve list too long");
    // An empty list writes -1.
    WriteFileInt32(Stream, static_cast<std::int32_t>(List.size()) - 1);
    for (const TFileCurve3D& c : List) {
        if (c.Points.size() < 2) {
            WriteFileInt32(Stream, -1);
            continue;
        }
        if (c.Points.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            throw std::length_error("curve too long");
        WriteFileInt32(Stream, static_cast<std::int32_t>(c.Points.size()) - 1);
        WriteUInt32(Stream, c.Color);
        for (const Vector3& p : c.Points)
            WriteVector(Stream, p);
    }
}

// Curves that the file stores as -1 come back empty, Last -1 with no points.
cv2DArray ReadList2D(TFileReader& Reader) {
    cv2DArray list;
    const std::int32_t last = ReadInt32(Reader);
    // Any negative last index reads as an empty list.
    if (last < 0) return list;
    Need(last < MaxFileCurves);
    list.Items.resize(CountFor(Reader, last, 4));
    list.Last = last;
    for (cv2D& c : list.Items) {
        const std::int32_t k = ReadInt32(Reader);
        if (k < 0) continue;
        // The colour must be present before the point count is checked against the bytes that
        // follow it.
        Need(Reader.Remaining() >= 4);
        c.Color = ReadUInt32(Reader);
        c.Points.resize(CountFor(Reader, k, Point2DBytes));
        for (Vector2& p : c.Points)
            p = ReadVector<2>(Reader);
        // Last is set only once every point has been read.
        c.Last = k;
    }
    return list;
}

TFileCurves3D ReadList3D(TFileReader& Reader) {
    TFileCurves3D list;
    const std::int32_t last = ReadInt32(Reader);
    if (last < 0) return list;
    // Unlike the 2-D list, this list keeps no separate last index; its size is the count.
    Need(last < MaxFileCurves);
    list.resize(CountFor(Reader, last, 4));
    for (TFileCurve3D& c : list) {
        const std::int32_t k = ReadInt32(Reader);
        if (k < 0) continue;
        Need(Reader.Remaining() >= 4);
        c.Color = ReadUInt32(Reader);
        c.Points.resize(CountFor(Reader, k, Point3DBytes));
        for (Vector3& p : c.Points)
            p = ReadVector<3>(Reader);
    }
    return list;
}

bool InPicture(std::int32_t v) {
    return v >= 0 && v < HSBoxSize;
}
bool Finite(const Vector3& v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

void WriteSettings(std::vector<std::uint8_t>& Stream, const TSurfaceSettings& s) {
    // The sliders are stored as raw bytes, one per slider.
    Stream.insert(Stream.end(), s.Sliders.begin(), s.Sliders.end());
    // The order here (U, V, W, Eye, Light, zoom, two markers, two meters) must match ReadSettings.
    for (const Vector3* v : {&s.U, &s.V, &s.W, &s.Eye, &s.Light})
        WriteVector(Stream, *v);
    WriteDouble(Stream, s.Zoom);
    for (const TPixel* p : {&s.CurvesHSPoint, &s.BackHSPoint}) {
        WriteFileInt32(Stream, p->X);
        WriteFileInt32(Stream, p->Y);
    }
    WriteFileInt32(Stream, s.CurvesMeterX);
    WriteFileInt32(Stream, s.BackMeterX);
}

// Values the colour window and the surface could not use (a slider beyond its bar, a
// marker outside its picture, a camera that is not a number) mark the file as damaged.
TSurfaceSettings ReadSettings(TFileReader& Reader) {
    TSurfaceSettings s;
    Need(Reader.ReadBytes(s.Sliders.data(), s.Sliders.size()));
    for (std::uint8_t v : s.Sliders)
        Need(v <= MaxSliderValue);
    for (Vector3* v : {&s.U, &s.V, &s.W, &s.Eye, &s.Light}) {
        *v = ReadVector<3>(Reader);
        Need(Finite(*v));
    }
    s.Zoom = ReadDouble(Reader);
    // A zoom of zero or one that is not finite is refused.
    Need(std::isfinite(s.Zoom) && s.Zoom != 0);
    for (TPixel* p : {&s.CurvesHSPoint, &s.BackHSPoint}) {
        p->X = ReadInt32(Reader);
        p->Y = ReadInt32(Reader);
        Need(InPicture(p->X) && InPicture(p->Y));
    }
    s.CurvesMeterX = ReadInt32(Reader);
    s.BackMeterX = ReadInt32(Reader);
    Need(InPicture(s.CurvesMeterX) && InPicture(s.BackMeterX));
    return s;
}

// A decimal integer with an optional sign and nothing else.
std::int32_t KindOfText(const std::string& Text) {
    const char* first = Text.data();
    const char* end = first + Text.size();
    bool negative = false;
    // At most one leading sign is taken here.
    if (first != end && (*first == '+' || *first == '-')) {
        negative = *first == '-';
        ++first;
    }
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(first, end, value);
    // This rejects an empty text, leading blanks, trailing characters and a second sign such as
    // "--3". Up to 2^31 is allowed before negation so that "-2147483648" converts. An
    // EConvertError is not a FileCodeError, so it leaves ParseEquationFile as an exception.
    if (first == end || ec != std::errc() || ptr != end || *first == '+' || *first == '-' ||
        value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
        throw EConvertError("\"" + Text + "\" is not a valid integer");
    if (negative) value = -value;
    // A positive 2147483648 passed the first test and is refused here.
    if (value > std::numeric_limits<std::int32_t>::max())
        throw EConvertError("\"" + Text + "\" is not a valid integer");
    return static_cast<std::int32_t>(value);
}

std::vector<std::uint8_t> Encode(std::int32_t Kind, const std::array<std::string, 10>& Texts,
                                 const cv2DArray& Solutions, const cv2DArray* Discriminant,
                                 const cv2DArray& Aux, const TKind6Data* Kind6) {
    std::vector<std::uint8_t> s(FileSignature, FileSignature + FileSignatureLength);
    WriteFileInt32(s, FileVersion);
    // The kind is stored as decimal text, which KindOfText reads back.
    WriteFileString(s, std::to_string(Kind));
    for (int i = 1; i <= 5; ++i)
        WriteFileString(s, Texts[i]);
    // A kind without a bound stores UnusedBoundText in place of the sixth text, and one without a
    // second formula stores UnusedFormulaText in place of the ninth.
    WriteFileString(s, HasBound(Kind) ? Texts[6] : std::string(UnusedBoundText));
    WriteFileString(s, Texts[7]);
    WriteFileString(s, Texts[8]);
    WriteFileString(s, HasSecondFormula(Kind) ? Texts[9] : std::string(UnusedFormulaText));
    WriteList2D(s, Solutions);
    // Kind6 and Discriminant are dereferenced only for their own kinds; the lists follow the order
    // that ParseEquationFile reads.
    if (Kind == 6) {
        WriteList3D(s, Kind6->Curves3D);
        WriteList3D(s, Kind6->Discriminant3D);
        WriteSettings(s, Kind6->Settings);
    }
    if (Kind == 2) WriteList2D(s, *Discriminant);
    WriteList2D(s, Aux);
    return s;
}

[[noreturn]] void ThrowOpenError(const std::string& FileName, const std::string& Reason) {
    throw EFileOpenError("Cannot open file \"" + FileName + "\": " + Reason);
}

// The whole file, or nothing when it is larger than any real equation file.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& FileName) {
    // Without blocking: a named pipe would wait for a writer for ever.
    const int fd = ::open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) ThrowOpenError(FileName, std::generic_category().message(errno));
    // The descriptor is closed on every way out, thrown errors included.
    const struct Closer {
        int Fd;
        ~Closer() { ::close(Fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) ThrowOpenError(FileName, std::generic_category().message(errno));
    // Pipes, devices and folders have no contents to bring back, only to wait on.
    if (!S_ISREG(st.st_mode)) ThrowOpenError(FileName, "not a regular file");
    // The size is measured before any read, so an oversized file costs no allocation.
    if (st.st_size > MaxFileBytes) return std::nullopt;
    std::vector<std::uint8_t> data;
    // Read in pieces up to the end: the file may have grown since it was measured.
    for (;;) {
        const std::size_t have = data.size();
        data.resize(have + ReadChunk);
        const ssize_t got = ::read(fd, data.data() + have, ReadChunk);
        // A read interrupted by a signal is repeated without losing the piece.
        if (got < 0 && errno == EINTR) {
            data.resize(have);
            continue;
        }
        if (got < 0)
            throw EFileOpenError("Cannot read file \"" + FileName +
                                 "\": " + std::generic_category().message(errno));
        data.resize(have + static_cast<std::size_t>(got));
        // The limit is checked again after each piece, since the file may have grown.
        if (data.size() > static_cast<std::size_t>(MaxFileBytes)) return std::nullopt;
        // A read of zero bytes marks the end of the file.
        if (got == 0) break;
    }
    return data;
}

// The file's curves on the surface into a list of the object; a stored empty curve
// becomes a record without points.
void MoveCurvesInto(cv3DArray& Target, TFileCurves3D& Source) {
    Target.Last = static_cast<std::int32_t>(Source.size()) - 1;
    // The target list only grows, and its spare records stay.
    if (Target.Items.size() < Source.size()) Target.Items.resize(Source.size());
    for (std::size_t i = 0; i < Source.size(); ++i) {
        cv3D& to = Target.Items[i];
        to.Color = Source[i].Color;
        to.Last = static_cast<std::int32_t>(Source[i].Points.size()) - 1;
        // The points are moved, not copied.
        to.Points = std::move(Source[i].Points);
    }
}

// Moves the curves of a parsed list into a list of the new object, which keeps its own
// spare storage where it has more.
void MoveListInto(cv2DArray& Target, cv2DArray& Source) {
    Target.Last = Source.Last;
    if (Source.Last < 0) return;
    const auto count = static_cast<std::size_t>(Source.Last) + 1;
    // Records beyond the parsed ones keep their storage as spares.
    if (Target.Items.size() < count) Target.Items.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        cv2D& from = Source.Items[i];
        cv2D& to = Target.Items[i];
        to.Last = from.Last;
        // A stored empty curve keeps the record's old points as spare storage.
        if (from.Last < 0) continue;
        to.Color = from.Color;
        if (to.Points.size() < from.Points.size()) {
            // A target too small takes the parsed storage, while a larger one is overwritten in
            // place and keeps its capacity.
            to.Points = std::move(from.Points);
        } else {
            std::copy(from.Points.begin(), from.Points.end(), to.Points.begin());
        }
    }
    // The source list is left empty after its curves have been moved.
    Source = cv2DArray{};
}

} // namespace

std::string FileErrorText(std::int32_t Code, const std::string& KeptCopy) {
    // A failed write with a kept copy names the copy under the damage notice.
    if (Code == feWriting && !KeptCopy.empty())
        return std::string(resstrings::eerroronwritingfile) + "\n" + resstrings::efileleftdamaged + "\n" +
               resstrings::eearliercontentskept + "\n" + KeptCopy;
    switch (Code) {
    case feUnknownType:
        return resstrings::eunknownsurfacetype;
    case feBadFileType:
        return resstrings::ebadfiletype;
    case feFileNotAssigned:
        return resstrings::efilenotassigned;
    case feWriting:
        return resstrings::eerroronwritingfile;
    case feReading:
        return resstrings::eerroronreadingfile;
    case feVersionTooNew:
        return resstrings::eversiontoonew;
    case feFormulaTooLong:
        return std::string(resstrings::eerroronreadingfile) + "\n" + FormulaTooLong();
    case feFieldTooLong:
        return std::string(resstrings::eerroronreadingfile) + "\n" + FieldTooLong();
    // Code 0 and unknown codes give an empty text.
    default:
        return {};
    }
}

bool TFileReader::ReadBytes(void* Target, std::size_t Count) {
    // Once failed, every later read fails as well, so one check at the end of a sequence is
    // enough.
    if (Failed || Count > Remaining()) {
        Failed = true;
        return false;
    }
    if (Count > 0) std::memcpy(Target, Data.data() + Position, Count);
    Position += Count;
    return true;
}

void WriteFileInt32(std::vector<std::uint8_t>& Stream, std::int32_t Value) {
    WriteUInt32(Stream, static_cast<std::uint32_t>(Value));
}

std::int32_t ReadFileInt32(TFileReader& Stream) {
    std::uint8_t b[4];
    // A short read returns 1 with Failed set; callers check Failed, not the value.
    if (!Stream.ReadBytes(b, 4)) return 1;
    const std::uint32_t v = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
                            std::uint32_t{b[3]} << 24;
    return static_cast<std::int32_t>(v);
}

void WriteFileString(std::vector<std::uint8_t>& Stream, const std::string& Text) {
    // The length prefix is a signed 32-bit count.
    if (Text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("text too long for the equation file");
    WriteFileInt32(Stream, static_cast<std::int32_t>(Text.size()));
    Stream.insert(Stream.end(), Text.begin(), Text.end());
}

std::string ReadFileString(TFileReader& Stream) {
    const std::int32_t n = ReadFileInt32(Stream);
    // A count of zero or less reads as an empty text without setting Failed.
    if (Stream.Failed || n <= 0) return {};
    // Checked before the string is made, so a damaged count allocates nothing.
    if (static_cast<std::size_t>(n) > Stream.Remaining()) {
        Stream.Failed = true;
        return {};
    }
    std::string s(static_cast<std::size_t>(n), '\0');
    Stream.ReadBytes(s.data(), s.size());
    return s;
}

std::vector<std::uint8_t> EncodeEquationFile(const TEquationFile& File) {
    return Encode(File.Kind, File.Texts, File.SolutionCurves, &File.Discriminant, File.AuxCurves,
                  &File.Kind6);
}

std::int32_t ParseEquationFile(std::span<const std::uint8_t> Data, TEquationFile& File) {
    TFileReader reader{Data};
    // The file is parsed into a local record, so File is changed only on success.
    TEquationFile f;
    try {
        char signature[FileSignatureLength];
        if (!reader.ReadBytes(signature, FileSignatureLength) ||
            std::memcmp(signature, FileSignature, FileSignatureLength) != 0)
            return feBadFileType;
        f.Version = ReadInt32(reader);
        if (f.Version > FileVersion) return feVersionTooNew;
        if (f.Version < OldestFileVersion) return feUnknownType;
        f.Texts[0] = ReadString(reader);
        // The kind text is converted first, but its range is checked only after all nine texts are
        // read.
        f.Kind = KindOfText(f.Texts[0]);
        for (int i = 1; i < 10; ++i)
            f.Texts[i] = ReadString(reader);
        if (f.Kind < 0 || f.Kind >= KindCount) return feUnknownType;
        // Qt would take seconds to lay out such a text in the box.
        if (TooLongForAFormulaBox(f.Texts[1]) ||
            (HasSecondFormula(f.Kind) && TooLongForAFormulaBox(f.Texts[9])))
            return feFormulaTooLong;
        // A box would cut a longer field, and so change its value.
        for (int i = 2; i <= 8; ++i)
            if ((i != 6 || HasBound(f.Kind)) && TooLongForAField(f.Texts[i])) return feFieldTooLong;
        f.SolutionCurves = ReadList2D(reader);
        if (f.Kind == 6) {
            f.Kind6.Curves3D = ReadList3D(reader);
            f.Kind6.Discriminant3D = ReadList3D(reader);
            // Surface settings exist only from version 3 on.
            if (f.Version >= 3) {
                f.Kind6.Settings = ReadSettings(reader);
                f.HasSurfaceSettings = true;
            }
        }
        if (f.Kind == 2) f.Discriminant = ReadList2D(reader);
        // Files may end before the auxiliary curves.
        if (reader.Remaining() >= 2) f.AuxCurves = ReadList2D(reader);
    } catch (const FileCodeError& e) {
        return e.Code;
    }
    File = std::move(f);
    return 0;
}

TFileCurves3D FileCurvesOf(const cv3DArray& List) {
    TFileCurves3D out;
    // The loop is bounded by both Last and the real record count.
    for (std::int32_t i = 0; i <= List.Last && i < static_cast<std::int32_t>(List.Items.size()); ++i) {
        const cv3D& c = List.Items[i];
        TFileCurve3D& f = out.emplace_back();
        // A short or inconsistent curve becomes an empty record, which is written as -1.
        if (c.Last < 1 || static_cast<std::size_t>(c.Last) >= c.Points.size()) continue;
        f.Color = c.Color;
        f.Points.assign(c.Points.begin(), c.Points.begin() + c.Last + 1);
    }
    return out;
}

std::int32_t SaveEquation(const std::string& FileName, const TKind6Data* Kind6, std::string* KeptCopy) {
    if (KeptCopy) KeptCopy->clear();
    if (FileName.empty()) {
        if (MainForm) MainForm->Saved = false;
        return feFileNotAssigned;
    }
    // Without a main window there are no texts to save.
    if (!MainForm) return feWriting;
    const std::int32_t kind = MainForm->OdeKind;
    try {
        // The file must describe an equation that can be read back.
        const auto* implicit = dynamic_cast<const TOdeIf*>(CurrentOde.get());
        // Kind 2 needs an implicit object for its discriminant, and kind 6 needs the surface data.
        if (!CurrentOde || kind < 0 || kind >= KindCount || (kind == 2 && !implicit) || (kind == 6 && !Kind6))
            throw std::invalid_argument("no equation of this kind to write");
        // The kind text is refreshed so that the file's first text matches the kind written.
        MainForm->InputTexts[0] = std::to_string(kind);
        const std::vector<std::uint8_t> bytes =
            Encode(kind, MainForm->InputTexts, CurrentOde->SolutionCurves,
                   implicit ? &implicit->Discriminant : nullptr, CurrentOde->AuxCurves, Kind6);
        // A true result from ReplaceFileContents counts as a failed write.
        if (ReplaceFileContents(FileName, bytes, KeptCopy))
            throw std::runtime_error("equation file not written");
    } catch (const std::exception&) {
        MainForm->Saved = false;
        return feWriting;
    }
    MainForm->Saved = true;
    return 0;
}

std::int32_t LoadEquation(const std::string& FileName, TEquationFile& File) {
    if (FileName.empty()) {
        if (MainForm) MainForm->Saved = false;
        return feFileNotAssigned;
    }
    const std::optional<std::vector<std::uint8_t>> data = ReadWholeFile(FileName);
    // A file above MaxFileBytes is reported as unreadable.
    if (!data) return feReading;
    TEquationFile parsed;
    if (const std::int32_t code = ParseEquationFile(*data, parsed); code != 0) return code;

    std::unique_ptr<TOde> ode;
    try {
        // The new object is built and filled before CurrentOde is touched, so a failed load leaves
        // the current equation, texts and kind as they were.
        ode = CreateOde(parsed.Kind);
    } catch (const EOdeKindError&) {
        return feUnknownType; // a kind this build cannot hold yet
    }
    if (parsed.Kind == 2) {
        auto* implicit = dynamic_cast<TOdeIf*>(ode.get());
        // The kind-specific lists need the class that stores them, and any other class counts as
        // an unknown type.
        if (!implicit) return feUnknownType;
        MoveListInto(implicit->Discriminant, parsed.Discriminant);
    }
    if (parsed.Kind == 6) {
        auto* nf = dynamic_cast<TOdeNf*>(ode.get());
        if (!nf) return feUnknownType;
        MoveCurvesInto(nf->Curves3D, parsed.Kind6.Curves3D);
        MoveCurvesInto(nf->Discriminant3D, parsed.Kind6.Discriminant3D);
    }
    MoveListInto(ode->SolutionCurves, parsed.SolutionCurves);
    MoveListInto(ode->AuxCurves, parsed.AuxCurves);

    // The previous equation object is freed here.
    CurrentOde = std::move(ode);
    if (MainForm) {
        MainForm->InputTexts = parsed.Texts;
        MainForm->OdeKind = parsed.Kind;
        MainForm->Saved = true;
    }
    File = std::move(parsed);
    return 0;
}
