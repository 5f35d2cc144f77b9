#pragma once
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Whole files as bytes and what a folder holds: for the tests that check a file byte for
// byte and that nothing was left beside it.

// Every byte of the file; nothing when it cannot be read.
inline std::vector<std::uint8_t> ReadFileBytes(const std::string& Path) {
    QFile f(QString::fromStdString(Path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray all = f.readAll();
    return {all.begin(), all.end()};
}

// Writes the file directly, as another program would; false when that fails.
inline bool WriteFileBytes(const std::string& Path, std::span<const std::uint8_t> Data) {
    QFile f(QString::fromStdString(Path));
    const auto size = static_cast<qint64>(Data.size());
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           f.write(reinterpret_cast<const char*>(Data.data()), size) == size;
}

// The names in a folder, hidden files and folders included, in order.
inline std::string FolderListing(const QString& Folder) {
    return QDir(Folder)
        .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name)
        .join(' ')
        .toStdString();
}
