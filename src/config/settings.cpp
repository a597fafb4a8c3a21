/*
 * Turns the INI settings file into a Settings record and writes groups of its keys back. A read
 * follows symlinks, loads the bytes, decodes and parses them in an IniText, and takes each value
 * with its default and range, so a missing key or a bad number never stops the program. A write
 * loads the file again, lets a callback set its own keys in the parsed text, and stores the result
 * only if the bytes differ. Text that could not be decoded whole is copied beside the file before
 * a rewrite may touch it. The disk helpers report failure through errno, which they keep intact
 * across their clean-up calls because WriteKeys turns it into the message.
 */
#include "config/settings.h"

#include "config/ini_document.h"
#include "core/work_mode.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace orvane {
namespace {

constexpr const char* kTcp = "TCP";
constexpr const char* kUdp = "UDP";
constexpr const char* kRtu = "RTU";
constexpr const char* kAscii = "ASCII";
constexpr const char* kSystem = "System";
constexpr const char* kGrid2 = "GridData2";
constexpr const char* kRecord = "Record";
constexpr const char* kGrid3 = "GridData3";
constexpr const char* kTags = "Tags";
constexpr const char* kTls = "TLS";
// ReadTls and WriteTls pair these keys by index with their arrays of field pointers, so the order
// here must match both arrays.
constexpr std::array<const char*, 4> kTlsFileKeys = {"CAFile", "CertFile", "KeyFile", "ServerName"};

// Counts, not last values: the readers pass count - 1, so TimeStyle may be 0..8 and Function 0..3.
constexpr std::int32_t kTimeStyleCount = 9;
constexpr std::int32_t kFunctionCount = 4;
// A settings file is a few kilobytes; anything this large is no settings file of ours.
constexpr off_t kMaxFileSize = 16 << 20;

bool InRange(std::int32_t value, std::int32_t first, std::int32_t last) {
    return value >= first && value <= last;
}

std::string SystemError(int err) {
    return std::strerror(err);
}

// ---- The file on disk -----------------------------------------------------------------------

// The file a name stands for: symlinks followed to their (possibly not yet existing) target,
// so a write replaces the target and the link stays a link.
std::filesystem::path ResolveLinks(const std::filesystem::path& file) {
    std::filesystem::path p = file;
    // The hop limit ends a cycle of links. The path left over is then still a link, stat fails on
    // it with something other than ENOENT, and LoadFile reports a file that exists but cannot be
    // read.
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec)) || ec) {
            break;
        }
        const std::filesystem::path target = std::filesystem::read_symlink(p, ec);
        if (ec) {
            break;
        }
        // A relative target counts from the folder of the link, not from the working directory:
        // /etc/a.ini pointing to ../srv/b.ini becomes /etc/../srv/b.ini.
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    return p;
}

// One look at a file, shared by the read and write paths. A missing file has exists false but
// readable true, so absence is no error and leads to defaults or a new file. The bytes may be used
// only when readable is true, since a failed read can leave a part of them here.
struct FileOnDisk {
    bool exists = false;
    bool readable = true;
    bool readOnly = false;
    struct stat st {};
    std::string bytes;
};

// Succeeds only at end of file. The size is checked again while reading because the file can grow
// after LoadFile took its stat; on failure `out` keeps what was read so far.
bool ReadAll(int fd, std::string& out) {
    char buf[8192];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > static_cast<std::size_t>(kMaxFileSize)) {
            return false;
        }
    }
}

FileOnDisk LoadFile(const std::filesystem::path& target) {
    FileOnDisk f;
    if (::stat(target.c_str(), &f.st) != 0) {
        // Only ENOENT means there is no file. Any other error, such as a folder that may not be
        // searched, counts as an existing unreadable file, which makes WriteKeys refuse instead of
        // creating one.
        f.exists = errno != ENOENT;
        f.readable = !f.exists;
        return f;
    }
    f.exists = true;
    // Checked before the open, because opening something like a FIFO for reading could block until
    // a writer appears.
    if (!S_ISREG(f.st.st_mode) || f.st.st_size > kMaxFileSize) {
        f.readable = false;
        return f;
    }
    // Without the owner's write bit the user has marked the file read-only; root could still
    // write it, but should not.
    f.readOnly = (f.st.st_mode & S_IWUSR) == 0 || ::access(target.c_str(), W_OK) != 0;
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        f.readable = false;
        return f;
    }
    f.readable = ReadAll(fd, f.bytes);
    ::close(fd);
    return f;
}

// With the default offset of -1 the data goes to the descriptor's current position; an offset of 0
// or more selects pwrite and moves forward by each partial write. For 100 bytes at offset 0, a
// first write of 60 leaves 40 to go to offset 60.
bool WriteAll(int fd, std::string_view data, off_t offset = -1) {
    while (!data.empty()) {
        const ssize_t n = offset < 0 ? ::write(fd, data.data(), data.size())
                                     : ::pwrite(fd, data.data(), data.size(), offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write of zero bytes sets no errno, so one is supplied; otherwise the caller would
            // report some older error.
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
        if (offset >= 0) {
            offset += n;
        }
    }
    return true;
}

std::string LocalStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// A new file with exactly `data`, created exclusively (never over another file).
bool CreateExclusive(const std::filesystem::path& file, std::string_view data, mode_t mode) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    const bool ok = WriteAll(fd, data) && ::fsync(fd) == 0;
    // Taken before close and unlink, which may change errno. SaveAside needs the real value to
    // tell a name already in use from other failures.
    const int err = errno;
    ::close(fd);
    // A partly written file is removed, so that a later look in the folder does not take it for a
    // complete one.
    if (!ok) {
        ::unlink(file.c_str());
        errno = err;
    }
    return ok;
}

// Copies the bytes of a file that could not be read whole beside it, as
// <name>.bad-<date-time>, with its mode. A copy with the same content already there counts.
std::filesystem::path SaveAside(const std::filesystem::path& named, const FileOnDisk& f) {
    // Built from the name the caller gave, not from the link's target, so the copy lies beside the
    // link. For app.ini the names begin with app.ini.bad-.
    const std::string prefix = named.filename().string() + ".bad-";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(
             named.parent_path().empty() ? std::filesystem::path(".") : named.parent_path(), ec)) {
        if (!entry.path().filename().string().starts_with(prefix)) {
            continue;
        }
        FileOnDisk other = LoadFile(entry.path());
        // Reading a damaged file also ends up here, so without this comparison each start of the
        // program would add one more identical copy.
        if (other.exists && other.readable && other.bytes == f.bytes) {
            return entry.path();
        }
    }
    const std::string stamp = LocalStamp();
    // Two different contents saved within one second share a stamp, so the later names get a
    // suffix: stamp, stamp-2, up to stamp-99. An empty path tells the caller that no copy exists.
    for (int n = 1; n < 100; ++n) {
        std::filesystem::path copy = named;
        copy.replace_filename(prefix + stamp + (n == 1 ? "" : "-" + std::to_string(n)));
        if (CreateExclusive(copy, f.bytes, f.st.st_mode & 0777)) {
            return copy;
        }
        // Only a name already in use is worth another try; a full disk or a folder without write
        // permission would fail for the next number as well.
        if (errno != EEXIST) {
            break;
        }
    }
    return {};
}

// Rewrites the file where it is: its room is reserved first, so a full disk fails before any
// byte of the old text is overwritten.
bool WriteInPlace(const std::filesystem::path& target, std::string_view data) {
    // Opened without O_TRUNC on purpose: truncating here would destroy the old text before the
    // room for the new one is known to exist.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    // Only a growing file needs more room. posix_fallocate returns its error instead of setting
    // errno, hence the copy below; EOPNOTSUPP and EINVAL are taken to mean that this file system
    // cannot reserve, and the write goes on without it.
    if (ok && static_cast<off_t>(data.size()) > st.st_size) {
        const int r = ::posix_fallocate(fd, 0, static_cast<off_t>(data.size()));
        if (r != 0 && r != EOPNOTSUPP && r != EINVAL) {
            errno = r;
            ok = false;
        }
    }
    // The cut comes after the write: with an old text of 500 bytes and a new one of 480, the last
    // 20 old bytes would otherwise stay behind as stray lines. Each step runs only if the one
    // before it succeeded, so errno still belongs to the first failure.
    ok = ok && WriteAll(fd, data, 0) && ::ftruncate(fd, static_cast<off_t>(data.size())) == 0 &&
         ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    errno = err;
    return ok;
}

// The whole new text in a temporary file beside the target, with the target's mode and owner,
// renamed over it.
bool WriteReplacing(const std::filesystem::path& target, std::string_view data,
                    const FileOnDisk& old) {
    // Creation is exclusive, so a file that another program made since LoadFile looked is not
    // overwritten; the write fails with EEXIST instead.
    if (!old.exists) {
        return CreateExclusive(target, data, 0666); // the umask applies, as for any new file
    }
    if (old.st.st_nlink > 1) {
        return WriteInPlace(target, data); // a rename would cut the file's other names off
    }
    // The temporary file must be in the target's own folder, because rename cannot cross file
    // systems. For /etc/app.ini the template is /etc/.app.ini.tmp-XXXXXX.
    std::string tmpl =
        target.parent_path().empty() ? std::string() : target.parent_path().string() + "/";
    tmpl += "." + target.filename().string() + ".tmp-XXXXXX";
    // mkstemp fills the X's in the string itself, so from here on tmpl holds the real name that
    // rename and unlink need.
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        // A folder we may not write (or a read-only mount of it) leaves the file itself.
        if (errno == EACCES || errno == EPERM || errno == EROFS) {
            return WriteInPlace(target, data);
        }
        return false;
    }
    bool ok = WriteAll(fd, data);
    // mkstemp creates the file readable and writable by its owner only, so the old mode has to be
    // put back or other users would lose their access after the rename.
    if (ok) {
        ::fchmod(fd, old.st.st_mode & 07777);
        // Changing the owner generally needs root. When root saves a user's file, this keeps the
        // file in that user's hands; a failure is ignored because the content matters more.
        if (::geteuid() == 0) {
            (void)!::fchown(fd, old.st.st_uid, old.st.st_gid);
        }
        // The data must reach the disk before the rename gives it the target's name; after a crash
        // the name could otherwise stand for an empty or partial file.
        ok = ::fsync(fd) == 0;
    }
    int err = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(tmpl.c_str());
        errno = err;
        return false;
    }
    // The rename swaps the file in one step, so another reader sees either the whole old text or
    // the whole new one.
    if (::rename(tmpl.c_str(), target.c_str()) == 0) {
        return true;
    }
    err = errno;
    ::unlink(tmpl.c_str());
    // A bind-mounted file (EBUSY) or one on another file system than its folder cannot be
    // replaced by a rename.
    if (err == EBUSY || err == EXDEV || err == EPERM || err == EACCES) {
        return WriteInPlace(target, data);
    }
    errno = err;
    return false;
}

// ---- Values ---------------------------------------------------------------------------------

// One INI text held in memory for one access.
class IniText {
public:
    IniText() = default;
    // Decoding comes first, as the parser works on UTF-8. The decoded record is kept for its
    // Encoding and Whole flags, which a later write needs.
    explicit IniText(std::string_view bytes) {
        decoded_ = DecodeText(bytes);
        doc_ = IniDocument(decoded_.Utf8);
    }

    bool Whole() const { return decoded_.Whole; }
    // The encoding a rewrite uses: the file's own, UTF-8 for text that was no valid UTF-8.
    TextEncoding WriteEncoding() const {
        return decoded_.Encoding == TextEncoding::Gb18030Ish ? TextEncoding::Utf8
                                                             : decoded_.Encoding;
    }

    // None means the key is absent, which differs from a key with an empty value. Callers use this
    // to learn whether the user ever stored something.
    std::optional<std::string_view> Raw(const char* section, const char* key) const {
        return doc_.Value(section, key);
    }

    std::int32_t Integer(const char* section, const char* key, std::int32_t fallback) const {
        const auto raw = Raw(section, key);
        if (!raw) {
            return fallback;
        }
        return ParseIniInteger(*raw).value_or(fallback);
    }

    // An integer that must lie in first..last; anything else is the key's default.
    std::int32_t Index(const char* section, const char* key, std::int32_t fallback,
                       std::int32_t first, std::int32_t last) const {
        // A value out of range is replaced by the default, not moved to the nearest limit:
        // Function=7 with the range 0..3 gives the default, not 3.
        const std::int32_t value = Integer(section, key, fallback);
        return InRange(value, first, last) ? value : fallback;
    }
    std::int32_t Ranged(const char* section, const char* key, std::int32_t fallback,
                        SettingRange range) const {
        return Index(section, key, fallback, range.First, range.Last);
    }

    // Booleans are stored as integers, and any value but 0 is true: "2" reads as true, while a
    // word such as "yes" is no integer and gives the fallback.
    bool Boolean(const char* section, const char* key, bool fallback) const {
        return Integer(section, key, fallback ? 1 : 0) != 0;
    }

    // A key that is present but empty gives an empty string, not the fallback. This matters for
    // BoundIP, where empty means any address.
    std::string Text(const char* section, const char* key, std::string_view fallback) const {
        const auto raw = Raw(section, key);
        return raw ? std::string(*raw) : std::string(fallback);
    }

    // Windows colour values 0x00BBGGRR; a set high byte is no colour of this system.
    std::uint32_t Colour(const char* section, const char* key, std::uint32_t fallback) const {
        // 0x01FFFFFF lies above the limit and 0xFF000000 arrives as a negative number, so both
        // give the fallback. A plain 255 is accepted and is pure red, the low byte.
        const std::int32_t value = Integer(section, key, static_cast<std::int32_t>(fallback));
        return InRange(value, 0, 0xFFFFFF) ? static_cast<std::uint32_t>(value) : fallback;
    }

    void SetText(const char* section, const char* key, std::string_view value) {
        doc_.Set(section, key, value);
    }
    void SetInteger(const char* section, const char* key, std::int64_t value) {
        // The parameter is 64 bits wide so that the int8_t format codes are also written as
        // numbers and not as characters.
        SetText(section, key, std::to_string(value));
    }
    void SetBoolean(const char* section, const char* key, bool value) {
        SetText(section, key, value ? "1" : "0");
    }

    std::string Bytes() const { return EncodeText(doc_.Text(), WriteEncoding()); }

private:
    DecodedText decoded_;
    IniDocument doc_;
};

// One write: the file read as it is now, the keys set by `fill`, the result stored.
template <typename Fill>
SettingsWriteResult WriteKeys(const std::filesystem::path& iniFileName, Fill fill) {
    SettingsWriteResult result;
    try {
        // The file is loaded afresh for each write, so keys that another program changed since the
        // last read survive unless `fill` sets them.
        const std::filesystem::path target = ResolveLinks(iniFileName);
        const FileOnDisk old = LoadFile(target);
        if (old.exists && !old.readable) {
            result.Outcome = SettingsWriteOutcome::NotReadable;
            return result; // never replace a file whose content could not be read
        }
        if (old.exists && old.readOnly) {
            result.Outcome = SettingsWriteOutcome::ReadOnly;
            return result;
        }
        IniText ini(old.bytes);
        // The copy has to exist before the rewrite, which would lose the bytes that could not be
        // decoded. If no copy can be made, the file is left alone and the write is refused.
        if (old.exists && !ini.Whole()) {
            result.SavedAside = SaveAside(iniFileName, old);
            if (result.SavedAside.empty()) {
                result.Outcome = SettingsWriteOutcome::NotReadable;
                return result;
            }
        }
        fill(ini);
        const std::string data = ini.Bytes();
        // Skipping the write when the bytes are equal leaves the file's time stamp and inode as
        // they were.
        if (old.exists && data == old.bytes) {
            result.Outcome = SettingsWriteOutcome::Written; // nothing changed on disk
            return result;
        }
        if (!WriteReplacing(target, data, old)) {
            // errno must be read directly after WriteReplacing, before another call can change it.
            result.Error = SystemError(errno);
            return result;
        }
        result.Outcome = SettingsWriteOutcome::Written;
    } catch (...) {
        result.Outcome = SettingsWriteOutcome::Failed; // allocation failure
    }
    return result;
}

// The keys start at 3, so index 0 is Row3 and index 5 is Row8. Reading and writing both use this
// function and therefore agree.
std::string RowKey(std::size_t k) {
    return "Row" + std::to_string(k + 3);
}

void ReadFormatRow(const IniText& ini, const char* section, FormatCodeRow& row) {
    for (std::size_t k = 0; k < row.size(); ++k) {
        // Each column has a default of its own. The range check comes before the cast to int8_t,
        // so a large stored number gives the default instead of wrapping to some other code.
        row[k] = static_cast<std::int8_t>(
            ini.Index(section, RowKey(k).c_str(), kDefaultColTypeIds[k], 0, kFormatCodeCount - 1));
    }
}

void ReadSerial(const IniText& ini, const char* section, SerialLinkSettings& s) {
    const SerialLinkSettings d;
    s.Comm = ini.Text(section, "Comm", d.Comm);
    // The range starts at -1 to let kCustomBandRate through and ends at 20, the last index of the
    // 21 rates. A stored 30 becomes the default 12.
    s.BandRate = ini.Index(section, "BandRate", d.BandRate, kCustomBandRate,
                           static_cast<std::int32_t>(BaudRateTexts.size()) - 1);
    s.CustomBaudRate = ini.Integer(section, "CustomBaudRate", d.CustomBaudRate);
    // Derived after both inputs are known: BandRate -1 with CustomBaudRate 112000 gives "112000",
    // BandRate 12 gives "9600" whatever the custom rate is.
    s.BaudText = BaudTextFor(s.BandRate, s.CustomBaudRate);
    s.StopBits = ini.Index(section, "StopBits", d.StopBits, 0,
                           static_cast<std::int32_t>(StopBitsTexts.size()) - 1);
    s.ByteSize = ini.Index(section, "ByteSize", d.ByteSize, 0,
                           static_cast<std::int32_t>(ByteSizeTexts.size()) - 1);
    s.Parity = ini.Index(section, "Parity", d.Parity, 0,
                         static_cast<std::int32_t>(ParityTexts.size()) - 1);
    s.Outx_CtsFlow = ini.Boolean(section, "Outx_CtsFlow", d.Outx_CtsFlow);
    s.Outx_DsrFlow = ini.Boolean(section, "Outx_DsrFlow", d.Outx_DsrFlow);
    s.RI = ini.Ranged(section, "RI", d.RI, kMillisecondsRange);
}

// ip46Section: the dialog reads IP4_6 of UDP from the section spelt "Udp", the same section.
NetLinkSettings ReadNet(const IniText& ini, const char* section, const char* ip46Section,
                        std::string_view boundIpDefault) {
    const NetLinkSettings d;
    NetLinkSettings s;
    s.IP = ini.Text(section, "IP", d.IP);
    s.Port = ini.Ranged(section, "Port", d.Port, kPortRange);
    // The default is passed in because the callers differ: ReadFrom uses the record's own address,
    // while the dialog wants an empty field if nothing was stored.
    s.BoundIP = ini.Text(section, "BoundIP", boundIpDefault);
    s.BoundPort = ini.Ranged(section, "BoundPort", d.BoundPort, kPortRange);
    s.BoundFlag = ini.Boolean(section, "BoundFlag", d.BoundFlag);
    s.IP4_6 = ini.Boolean(ip46Section, "IP4_6", d.IP4_6);
    return s;
}

void WriteSerial(IniText& ini, const char* section, const SerialLinkSettings& s) {
    ini.SetText(section, "Comm", s.Comm);
    ini.SetInteger(section, "BandRate", s.BandRate);
    // The custom rate is written only while it is in use, so picking a rate from the list does not
    // erase the one the user typed earlier. BaudText is not written, since a read derives it
    // again.
    if (s.BandRate == kCustomBandRate) {
        ini.SetInteger(section, "CustomBaudRate", s.CustomBaudRate);
    }
    ini.SetInteger(section, "StopBits", s.StopBits);
    ini.SetInteger(section, "ByteSize", s.ByteSize);
    ini.SetInteger(section, "Parity", s.Parity);
    ini.SetBoolean(section, "Outx_CtsFlow", s.Outx_CtsFlow);
    ini.SetBoolean(section, "Outx_DsrFlow", s.Outx_DsrFlow);
    ini.SetInteger(section, "RI", s.RI);
}

void WriteNet(IniText& ini, const char* section, const NetLinkSettings& s) {
    ini.SetText(section, "IP", s.IP);
    ini.SetInteger(section, "Port", s.Port);
    ini.SetText(section, "BoundIP", s.BoundIP);
    ini.SetInteger(section, "BoundPort", s.BoundPort);
    ini.SetBoolean(section, "BoundFlag", s.BoundFlag);
    ini.SetBoolean(section, "IP4_6", s.IP4_6);
}

// File names and the server name are taken without the blanks around them (a hand-edited
// "CAFile = ca.pem " names ca.pem); Enabled reads as any Boolean.
TlsLinkSettings ReadTls(const IniText& ini) {
    TlsLinkSettings t;
    t.Enabled = ini.Boolean(kTls, "Enabled", false);
    // The same order as kTlsFileKeys. A swap here would put, say, the key's file name into the
    // certificate field without any compile error.
    std::array<std::string*, 4> fields = {&t.CAFile, &t.CertFile, &t.KeyFile, &t.ServerName};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        *fields[i] = std::string(TrimBlanks(ini.Text(kTls, kTlsFileKeys[i], "")));
    }
    return t;
}

// Written once TLS was ever set (here or in the file), so a file that never used it keeps
// its sections as they were.
void WriteTls(IniText& ini, const TlsLinkSettings& t) {
    // Comparing with the default record is not enough: when the user turns TLS off and clears the
    // names, `t` equals the default, yet the file still says Enabled=1. The stored keys are
    // checked too, so that this old value is overwritten.
    bool stored = t != TlsLinkSettings{} || ini.Raw(kTls, "Enabled").has_value();
    for (const char* key : kTlsFileKeys) {
        stored = stored || ini.Raw(kTls, key).has_value();
    }
    if (!stored) {
        return;
    }
    ini.SetBoolean(kTls, "Enabled", t.Enabled);
    const std::array<const std::string*, 4> fields = {&t.CAFile, &t.CertFile, &t.KeyFile,
                                                      &t.ServerName};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        ini.SetText(kTls, kTlsFileKeys[i], *fields[i]);
    }
}

} // namespace

// Accepts decimal or 0x numbers with one optional sign and blanks around them. The whole text must
// be a number: "12ms" gives none, not 12, so the caller falls back to its default.
std::optional<std::int32_t> ParseIniInteger(std::string_view text) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Catches both a blank value and a lone sign.
    if (text.empty()) {
        return std::nullopt;
    }
    // The length test sends a bare "0x" to the decimal branch, where the x is rejected. At most 8
    // hex digits are taken, leading zeros included, so the value always fits into 32 bits.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        if (text.size() > 8) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (char c : text) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) {
                return std::nullopt;
            }
            const int digit = std::isdigit(static_cast<unsigned char>(c))
                                  ? c - '0'
                                  : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        // Negated as unsigned, which wraps without overflow: -0x1 becomes 0xFFFFFFFF and the cast
        // below returns -1. An unsigned 0xFFFFFFFF gives -1 in the same way.
        if (negative) {
            value = 0u - value;
        }
        return static_cast<std::int32_t>(value);
    }
    std::int64_t value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        // One more than the 32-bit maximum is let through, because -2147483648 has to pass before
        // its sign is applied. Testing after each digit also keeps the 64-bit sum from overflowing
        // on long input.
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) {
            return std::nullopt;
        }
    }
    if (negative) {
        value = -value;
    }
    // Stops a positive 2147483648, which the loop let through for the sake of its negative twin.
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::string BaudTextFor(std::int32_t bandRate, std::int32_t customBaudRate) {
    if (bandRate == kCustomBandRate) {
        return std::to_string(customBaudRate);
    }
    if (InRange(bandRate, 0, static_cast<std::int32_t>(BaudRateTexts.size()) - 1)) {
        return std::string(BaudRateTexts[static_cast<std::size_t>(bandRate)]);
    }
    // Entry 12 is "9600", the same rate as the default BandRate of SerialLinkSettings.
    return std::string(BaudRateTexts[12]);
}

namespace {

Settings ReadFrom(const IniText& ini) {
    Settings s;
    const Settings d;
    try {
        ReadFormatRow(ini, kGrid2, s.GridData2Rows);
        ReadFormatRow(ini, kGrid3, s.GridData3Rows);
        ReadSerial(ini, kRtu, s.RtuSettings);
        ReadSerial(ini, kAscii, s.AsciiSettings);
        s.TcpSettings = ReadNet(ini, kTcp, kTcp, d.TcpSettings.BoundIP);
        // Records that the key exists, because the address alone cannot show whether the user
        // stored it or the default was filled in.
        s.TcpBoundIPChosen = ini.Raw(kTcp, "BoundIP").has_value();
        s.TCPConnectTimeout =
            ini.Ranged(kSystem, "TCPConnectTimeout", d.TCPConnectTimeout, kConnectTimeoutRange);
        s.UdpSettings = ReadNet(ini, kUdp, kUdp, d.UdpSettings.BoundIP);
        s.UdpBoundIPChosen = ini.Raw(kUdp, "BoundIP").has_value();

        s.ID = ini.Ranged(kSystem, "ID", d.ID, kTransIdRange);
        s.ModbusAddress = ini.Ranged(kSystem, "ModbusAddress", d.ModbusAddress, kSlaveAddressRange);
        s.BeginAddress = ini.Ranged(kSystem, "BeginAddress", d.BeginAddress, kBeginAddressRange);
        // Must be read before AddressLen, whose range depends on it. An invalid Function has
        // already become its default at that point, so the length is judged by the value really in
        // use.
        s.Function = ini.Index(kSystem, "Function", d.Function, 0, kFunctionCount - 1);
        // The length's limit follows the area: 1920 coils or inputs, 120 registers.
        s.AddressLen = ini.Ranged(kSystem, "AddressLen", d.AddressLen,
                                  s.Function <= 1 ? kCoilLengthRange : kRegisterLengthRange);
        s.cbID = ini.Boolean(kSystem, "cbID", d.cbID);
        s.cbModbusAddress = ini.Boolean(kSystem, "cbModbusAddress", d.cbModbusAddress);
        s.GridData2Dot = ini.Ranged(kGrid2, "dot", d.GridData2Dot, kDotRange);
        s.GridData3Dot = ini.Ranged(kGrid3, "dot", d.GridData3Dot, kDotRange);
        // An Interval of 0 would time every read out at once, one below 0 would never end it.
        s.RequestTimeout = ini.Ranged(kSystem, "Interval", d.RequestTimeout, kMillisecondsRange);
        s.DataDelay = ini.Ranged(kSystem, "Delay", d.DataDelay, kMillisecondsRange);
        s.WorkMode = ini.Index(kSystem, "Md_type", d.WorkMode, 0, kWorkModeCount - 1);

        s.TimeStyle = ini.Index(kSystem, "TimeStyle", d.TimeStyle, 0, kTimeStyleCount - 1);
        s.ShowTime = ini.Boolean(kSystem, "ShowTime", d.ShowTime);
        s.InOutAll = ini.Boolean(kSystem, "InOutAll", d.InOutAll);
        s.AutoSave = ini.Boolean(kSystem, "AutoSave", d.AutoSave);
        s.ShowDataLen = ini.Boolean(kSystem, "ShowDataLen", d.ShowDataLen);
        s.SendOutColor = ini.Colour(kSystem, "SendOutColor", d.SendOutColor);
        s.HintColor = ini.Colour(kSystem, "HintColor", d.HintColor);
        s.RecInColor = ini.Colour(kSystem, "RecInColor", d.RecInColor);
        s.ErrColor = ini.Colour(kSystem, "ErrColor", d.ErrColor);
        // A limit below one unit would cut (and save) the log at every line.
        constexpr std::int32_t kMaxLimit = std::numeric_limits<std::int32_t>::max();
        s.AutoDelIn = ini.Index(kSystem, "AutoDelIn", d.AutoDelIn, 1, kMaxLimit);
        s.AutoDelOut = ini.Index(kSystem, "AutoDelOut", d.AutoDelOut, 1, kMaxLimit);
        s.SaveType = ini.Boolean(kSystem, "SaveType", d.SaveType);
        s.LogKeepMB = ini.Ranged(kSystem, "LogKeepMB", d.LogKeepMB, kLogKeepMBRange);
        s.LogKeepDays = ini.Ranged(kSystem, "LogKeepDays", d.LogKeepDays, kLogKeepDaysRange);
        s.AutoChang = ini.Boolean(kSystem, "AutoChang", d.AutoChang);
        s.AutoReadInterval = ini.Text(kSystem, "AutoReadInterval", d.AutoReadInterval);
        s.OutNum = ini.Ranged(kSystem, "OutNum", d.OutNum, kRepeatCountRange);
        s.OutNumFlag = ini.Boolean(kSystem, "OutNumFlag", d.OutNumFlag);
        s.AutoCommandInterval = ini.Text(kSystem, "AutoCommandInterval", d.AutoCommandInterval);
        s.OutCommandNum = ini.Ranged(kSystem, "OutCommandNum", d.OutCommandNum, kRepeatCountRange);
        s.OutCommandNumFlag = ini.Boolean(kSystem, "OutCommandNumFlag", d.OutCommandNumFlag);
        s.Commaddr = ini.Ranged(kSystem, "Commaddr", d.Commaddr, kSlaveAddressRange);
        s.CommBeginAddr = ini.Ranged(kSystem, "CommBeginAddr", d.CommBeginAddr, kBeginAddressRange);
        s.CommLen = ini.Ranged(kSystem, "CommLen", d.CommLen, kCommandLengthRange);
        s.Command = ini.Text(kSystem, "Command", d.Command);
        s.Url = ini.Boolean(kSystem, "Url", d.Url);
        // An unknown code leaves Language empty, just like a missing key. WriteWindowSettings then
        // does not touch the stored text.
        if (const auto language = ini.Raw(kSystem, "Language")) {
            s.Language = ParseUiLanguage(*language);
        }
        s.RecordFormats = ini.Boolean(kRecord, "Formats", d.RecordFormats);
        s.RecordRotateKb = ini.Ranged(kRecord, "RotateKb", d.RecordRotateKb, kRecordRotateRange);
        // TagsFile stays unset without the key, so a stored empty name and no stored name remain
        // different, and a later write does not add the key by itself.
        if (ini.Raw(kTags, "File")) {
            s.TagsFile = ini.Text(kTags, "File", "");
        }
        s.Tls = ReadTls(ini);
    } catch (...) {
        // Only an allocation failure can end up here; the defaults are the safe answer.
        return Settings{};
    }
    return s;
}

} // namespace

// Works on bytes already in memory: no file is touched and no damaged text is copied aside.
Settings ReadSettingsText(std::string_view fileBytes) {
    try {
        return ReadFrom(IniText(fileBytes));
    } catch (...) {
        return Settings{};
    }
}

// Always returns usable settings: a missing or unreadable file gives the defaults, and only the
// report tells the cases apart. The report is optional and may be null.
Settings ReadAllSettings(const std::filesystem::path& iniFileName, SettingsFileReport* report) {
    SettingsFileReport r;
    Settings s;
    try {
        const FileOnDisk f = LoadFile(ResolveLinks(iniFileName));
        r.Exists = f.exists;
        r.Readable = f.readable;
        r.ReadOnly = f.exists && f.readOnly;
        if (f.exists && f.readable) {
            const IniText ini(f.bytes);
            r.Whole = ini.Whole();
            // Although this is a read, it can create a file: the damaged text is copied aside now,
            // before any later save rewrites it. Reading goes on with what could be decoded, even
            // if the copy fails.
            if (!r.Whole) {
                r.SavedAside = SaveAside(iniFileName, f);
            }
            s = ReadFrom(ini);
        }
    } catch (...) {
        s = Settings{};
    }
    if (report != nullptr) {
        *report = std::move(r);
    }
    return s;
}

// Looks up one key without building a Settings record. Unlike ReadAllSettings it makes no copy of
// a damaged file, so it never writes to the disk.
std::optional<UiLanguage> ReadStoredLanguage(const std::filesystem::path& iniFileName) {
    try {
        const FileOnDisk f = LoadFile(ResolveLinks(iniFileName));
        if (!f.exists || !f.readable) {
            return std::nullopt;
        }
        const IniText ini(f.bytes);
        const auto raw = ini.Raw(kSystem, "Language");
        return raw ? ParseUiLanguage(*raw) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

// The whole text must match after trimming and lowering: " EN " is English, while "en-US" gives
// none.
std::optional<UiLanguage> ParseUiLanguage(std::string_view text) {
    text = TrimBlanks(text);
    std::string lower;
    for (char c : text) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (lower == "zh") {
        return UiLanguage::Chinese;
    }
    if (lower == "en") {
        return UiLanguage::English;
    }
    return std::nullopt;
}

const char* UiLanguageCode(UiLanguage language) {
    return language == UiLanguage::English ? "en" : "zh";
}

DialogNetSettings ReadDialogNetSettings(const std::filesystem::path& iniFileName) {
    DialogNetSettings s;
    // Cleared before the file is tried, so that a missing or unreadable file shows the same empty
    // local address as a file without the key.
    s.TcpSettings.BoundIP.clear();
    s.UdpSettings.BoundIP.clear();
    try {
        const FileOnDisk f = LoadFile(ResolveLinks(iniFileName));
        if (!f.exists || !f.readable) {
            return s;
        }
        const IniText ini(f.bytes);
        s.TcpSettings = ReadNet(ini, kTcp, kTcp, "");
        s.UdpSettings = ReadNet(ini, kUdp, "Udp", "");
    } catch (...) {
        return DialogNetSettings{};
    }
    return s;
}

// Sets only what the link dialog edits. WriteWindowSettings sets none of these keys, so neither
// save overwrites the other's values with stale ones from its own Settings.
SettingsWriteResult WriteLinkSettings(const std::filesystem::path& iniFileName, const Settings& s) {
    return WriteKeys(iniFileName, [&](IniText& ini) {
        WriteSerial(ini, kRtu, s.RtuSettings);
        WriteSerial(ini, kAscii, s.AsciiSettings);
        WriteNet(ini, kTcp, s.TcpSettings);
        WriteNet(ini, kUdp, s.UdpSettings);
        ini.SetInteger(kSystem, "Md_type", s.WorkMode);
        ini.SetInteger(kSystem, "Interval", s.RequestTimeout);
        ini.SetInteger(kSystem, "TCPConnectTimeout", s.TCPConnectTimeout);
        ini.SetInteger(kSystem, "Delay", s.DataDelay);
        WriteTls(ini, s.Tls);
    });
}

SettingsWriteResult WriteWindowSettings(const std::filesystem::path& iniFileName,
                                        const Settings& s) {
    return WriteKeys(iniFileName, [&](IniText& ini) {
        // Both grids use the same row type, so one index and one key name serve them both; only
        // the section differs.
        for (std::size_t k = 0; k < s.GridData2Rows.size(); ++k) {
            ini.SetInteger(kGrid2, RowKey(k).c_str(), s.GridData2Rows[k]);
            ini.SetInteger(kGrid3, RowKey(k).c_str(), s.GridData3Rows[k]);
        }
        ini.SetInteger(kSystem, "ID", s.ID);
        ini.SetInteger(kSystem, "ModbusAddress", s.ModbusAddress);
        ini.SetInteger(kSystem, "BeginAddress", s.BeginAddress);
        ini.SetInteger(kSystem, "AddressLen", s.AddressLen);
        ini.SetInteger(kSystem, "Function", s.Function);
        ini.SetBoolean(kSystem, "cbID", s.cbID);
        ini.SetBoolean(kSystem, "cbModbusAddress", s.cbModbusAddress);
        ini.SetInteger(kGrid2, "dot", s.GridData2Dot);
        ini.SetInteger(kGrid3, "dot", s.GridData3Dot);
        ini.SetInteger(kSystem, "Splitter2", s.Splitter2);
        ini.SetInteger("system", "Splitter1", s.Splitter1);
        ini.SetInteger(kSystem, "TimeStyle", s.TimeStyle);
        ini.SetBoolean(kSystem, "ShowTime", s.ShowTime);
        ini.SetBoolean(kSystem, "InOutAll", s.InOutAll);
        ini.SetBoolean(kSystem, "ShowDataLen", s.ShowDataLen);
        ini.SetBoolean(kSystem, "AutoSave", s.AutoSave);
        ini.SetInteger(kSystem, "AutoDelIn", s.AutoDelIn);
        ini.SetInteger(kSystem, "AutoDelOut", s.AutoDelOut);
        ini.SetBoolean(kSystem, "SaveType", s.SaveType);
        ini.SetBoolean(kSystem, "AutoChang", s.AutoChang);
        ini.SetText(kSystem, "AutoReadInterval", s.AutoReadInterval);
        ini.SetInteger(kSystem, "OutNum", s.OutNum);
        ini.SetBoolean(kSystem, "OutNumFlag", s.OutNumFlag);
        ini.SetText(kSystem, "AutoCommandInterval", s.AutoCommandInterval);
        ini.SetInteger(kSystem, "OutCommandNum", s.OutCommandNum);
        ini.SetBoolean(kSystem, "OutCommandNumFlag", s.OutCommandNumFlag);
        ini.SetInteger(kSystem, "Commaddr", s.Commaddr);
        ini.SetInteger(kSystem, "CommBeginAddr", s.CommBeginAddr);
        ini.SetBoolean(kRecord, "Formats", s.RecordFormats);
        ini.SetInteger(kRecord, "RotateKb", s.RecordRotateKb);
        if (s.TagsFile) {
            ini.SetText(kTags, "File", *s.TagsFile);
        }
        ini.SetInteger(kSystem, "CommLen", s.CommLen);
        ini.SetText(kSystem, "Command", s.Command);
        // The log folder's limits: off (0) is written only over a stored limit, so a file that
        // never had one stays as it was.
        for (const auto& [key, value] :
             {std::pair{"LogKeepMB", s.LogKeepMB}, std::pair{"LogKeepDays", s.LogKeepDays}}) {
            // With 0 in `s`, a stored LogKeepMB=50 is overwritten by 0, since leaving it would
            // bring the limit back at the next start.
            if (value != 0 || ini.Raw(kSystem, key)) {
                ini.SetInteger(kSystem, key, value);
            }
        }
        if (s.Language) {
            ini.SetText(kSystem, "Language", UiLanguageCode(*s.Language));
        }
    });
}

// Stricter than ParseIniInteger: digits only, with no sign and no hex form. "115200" is accepted,
// while "+9600" and "0x2580" give none.
std::optional<std::int32_t> ParseCustomBaudRate(std::string_view text) {
    text = TrimBlanks(text);
    // Ten characters are enough for 2147483647, and ten digits cannot overflow the 64-bit sum, so
    // the range needs checking only once at the end. Leading zeros count towards the length.
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

} // namespace orvane
