#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "equations/FOde.h"
#include "equations/FOdeNf.h"
#include "formula/VectorTools.h"
#include "platform/TBitmap32.h"
#include "windows/core/FMainFormState.h"

// The equation file (.qzt): little-endian, a 7-byte signature, a version, the ten input
// texts and the curve lists of the equation object; the arc-length first-order kind adds
// its curves on the surface, the colour window's settings and the surface camera.
//
// Both directions work on the whole file in memory. The reader parses into a plain
// record and checks all of it before anything of the program changes; the window then
// applies the record's texts and settings to its widgets.

inline constexpr char FileSignature[] = "QelVoxi";
inline constexpr std::size_t FileSignatureLength = 7;
inline constexpr std::int32_t FileVersion = 3;
// Version 2 lacks the colour and camera settings; nothing older is known.
inline constexpr std::int32_t OldestFileVersion = 2;
inline constexpr char UnusedBoundText[] = "5";
inline constexpr char UnusedFormulaText[] = "not used for this ODE type";

// Error codes of the equation file; FileErrorText gives their messages.
inline constexpr std::int32_t feUnknownType = -1;
inline constexpr std::int32_t feBadFileType = -2;
inline constexpr std::int32_t feFileNotAssigned = -3;
inline constexpr std::int32_t feWriting = -4;
inline constexpr std::int32_t feReading = -5;
inline constexpr std::int32_t feVersionTooNew = -6;
// A formula longer than a formula box takes: the file is taken as damaged.
inline constexpr std::int32_t feFormulaTooLong = -7;
// A number field longer than its box takes: the file is taken as damaged.
inline constexpr std::int32_t feFieldTooLong = -8;

// Bounds that keep a damaged file from asking for absurd amounts of memory. Real files
// stay far below them: a curve list of a million curves or a file of 256 MiB is not
// something a session of clicks produces.
inline constexpr std::int64_t MaxFileBytes = std::int64_t{256} << 20;
inline constexpr std::int32_t MaxFileCurves = 1 << 20;

// The message of a file error code; empty for a code that is not one. A failed save that
// left the file damaged, its earlier contents only in a copy, says so after it and ends
// with the copy's name on a line of its own.
std::string FileErrorText(std::int32_t Code, const std::string& KeptCopy = {});

// The kind text of a file is not a decimal integer.
class EConvertError : public std::runtime_error {
public:
    explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

// The file could not be opened or read from the disk.
class EFileOpenError : public std::runtime_error {
public:
    explicit EFileOpenError(const std::string& message) : std::runtime_error(message) {}
};

// A curve on the surface as the file carries it: its colour (a TColor32) and its points.
// A curve of fewer than two points is stored without colour and points.
struct TFileCurve3D {
    TColor32 Color = 0;
    std::vector<Vector3> Points;
};
using TFileCurves3D = std::vector<TFileCurve3D>;

// The colour window's sliders and markers and the surface camera.
struct TSurfaceSettings {
    std::array<std::uint8_t, 12> Sliders{}; // ALRed .. RReflBlue, 0 to 127
    Vector3 U{0, 0, 0}, V{0, 0, 0}, W{0, 0, 0}, Eye{0, 0, 0}, Light{0, 0, 0};
    double Zoom = 1;
    TPixel CurvesHSPoint, BackHSPoint;
    std::int32_t CurvesMeterX = 0, BackMeterX = 0;
};

// What only the arc-length first-order kind stores.
struct TKind6Data {
    TFileCurves3D Curves3D;
    TFileCurves3D Discriminant3D;
    TSurfaceSettings Settings;
};

// One equation file as plain data. In the 2-D lists every record up to Last is a curve:
// Last -1 for an empty one, otherwise Last + 1 points in Points.
struct TEquationFile {
    std::int32_t Version = FileVersion;
    std::int32_t Kind = 0;
    std::array<std::string, 10> Texts;
    cv2DArray SolutionCurves;
    cv2DArray Discriminant; // kind 2
    cv2DArray AuxCurves;
    TKind6Data Kind6; // kind 6
    // Kind 6 files of version 3 carry Kind6.Settings; version 2 leaves them out.
    bool HasSurfaceSettings = false;
};

// The stream helpers. A read that finds fewer bytes than it needs takes none, leaves its
// target as it was and marks the reader failed; ReadFileInt32 then returns 1.
struct TFileReader {
    std::span<const std::uint8_t> Data;
    std::size_t Position = 0;
    bool Failed = false;

    std::size_t Remaining() const { return Data.size() - Position; }
    bool ReadBytes(void* Target, std::size_t Count);
};
void WriteFileInt32(std::vector<std::uint8_t>& Stream, std::int32_t Value);
std::int32_t ReadFileInt32(TFileReader& Stream);
void WriteFileString(std::vector<std::uint8_t>& Stream, const std::string& Text);
// A count of 0 or less gives the empty text.
std::string ReadFileString(TFileReader& Stream);

// The bytes of File in the layout of version 3 (File.Version is not consulted). Throws
// std::length_error for a curve list whose indices disagree with its storage.
std::vector<std::uint8_t> EncodeEquationFile(const TEquationFile& File);

// Parses a whole file. Returns 0 and fills File, or returns an error code and leaves File
// untouched. A kind text that is not a decimal integer throws EConvertError.
std::int32_t ParseEquationFile(std::span<const std::uint8_t> Data, TEquationFile& File);

// The curves 0 .. Last of a space-curve list as the file carries them; the window
// gathers TKind6Data.Curves3D and Discriminant3D with it.
TFileCurves3D FileCurvesOf(const cv3DArray& List);

// Writes the current equation: the kind and the texts of MainForm, the lists of
// CurrentOde and, for kind 6, Kind6 (which the window gathers from the colour window,
// the surface and the kind's object). Refreshes InputTexts[0] to the kind, sets
// MainForm->Saved by the outcome and returns 0 or the error code for the window to show.
// KeptCopy receives the name of the copy that holds the earlier file's contents where the
// file could not be put back as it was, and is emptied otherwise.
std::int32_t SaveEquation(const std::string& FileName, const TKind6Data* Kind6 = nullptr,
                          std::string* KeptCopy = nullptr);

// Reads FileName completely and checks it; only then creates the equation object of the
// file's kind with its curves as CurrentOde and sets the kind, the input texts and
// Saved of MainForm. File receives the record, whose texts, kind-6 curves and settings
// the window applies to its widgets (the 2-D lists have gone to the object). Returns 0
// or an error code; on an error CurrentOde and MainForm stay as they were, apart from
// Saved, which an empty file name clears. A file that cannot be opened throws
// EFileOpenError, a kind text that is not a number EConvertError.
std::int32_t LoadEquation(const std::string& FileName, TEquationFile& File);
