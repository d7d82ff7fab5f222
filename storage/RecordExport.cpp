// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/RecordExport.h"

#include "core/Protocol.h"
#include "core/SampleVolts.h"
#include "core/UtcTime.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QtEndian>

#include <sndfile.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <memory>

// The session file is written with libzip following the format, not through the suite's own
// output module: that module wants a library context, a device instance made up for the purpose
// and a stream of datafeed packets, writes straight to the final name (so a failure would leave
// half a file), and has no place for our frame times either. The format itself is small and
// stable: a "version" of 2, an INI "metadata", one float32 stream per analog channel.

namespace {

// Both the WAV and the CSV writer hold kBlockSamples samples of every channel at once, so their
// memory depends on the channel count, never on the length of a capture.
constexpr std::size_t kBlockSamples = 16384; // what is read of a stream at a time

// Why a write failed: the system's words where it gave some, else the file layer's for a write
// that fell short (a full disk or a file-size limit leaves no errno behind a short write).
QString WriteErrorText(int error) {
    return error != 0 ? SystemErrorText(error) : QString::fromLatin1(FileErrorText::DiskFull);
}

// Shortest text that reads back as the same double.
std::string Number(double value) {
    // to_chars with no format or precision gives the shortest round-trip form; should it fail, the
    // text is empty and so is its field.
    std::array<char, 32> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return error == std::errc() ? std::string(buffer.data(), end) : std::string();
}

QString Label(std::optional<std::string_view> label) {
    // A missing label gives an empty string, leaving a blank field instead of failing the export.
    return label ? QString::fromLatin1(label->data(), static_cast<qsizetype>(label->size())) : QString();
}

QString TriggerText(const ChannelRecord& record) {
    static constexpr std::array<const char*, 4> kModes = {"OFF", "AUTO", "NORM", "EXT"};
    const int mode = record.SyncMode();
    // Modes 0 to 3 take their names from the table, so 2 gives "NORM"; a mode of 4 or more is
    // written by its number, as "SyncMode 7".
    const QString name = mode < 4 ? QString::fromLatin1(kModes[static_cast<std::size_t>(mode)])
                                  : QStringLiteral("SyncMode %1").arg(mode);
    // The edge is rising only when the kSyncFlagRising bit is set; every other value reads as
    // falling.
    return name + ((record.SyncFlags() & kSyncFlagRising) ? QStringLiteral(", rising edge") : QStringLiteral(", falling edge"));
}

QString CouplingText(const ChannelRecord& record) {
    return (record.InputFlags() & kInputFlagAc) ? QStringLiteral("AC") : QStringLiteral("DC");
}

// A CSV field, quoted where it holds a separator, a quote or a line break.
QString CsvField(const QString& text) {
    if (!text.contains(',') && !text.contains('"') && !text.contains('\n') && !text.contains('\r'))
        return text;
    QString quoted = text;
    // Quotes inside are doubled before the field is wrapped, so a"b,c becomes "a""b,c".
    quoted.replace('"', QStringLiteral("\"\""));
    return '"' + quoted + '"';
}

// A value of the session's metadata, escaped as an INI reader of the suite unescapes it.
QString KeyFileValue(const QString& text) {
    QString escaped;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == '\\')
            escaped += QStringLiteral("\\\\");
        else if (c == '\n')
            escaped += QStringLiteral("\\n");
        else if (c == '\r')
            escaped += QStringLiteral("\\r");
        else if (c == '\t')
            escaped += QStringLiteral("\\t");
        else if (c == ' ' && escaped.isEmpty())
            escaped += QStringLiteral("\\s"); // a leading space would be dropped
        else
            escaped += c;
    }
    return escaped;
}

QString JsonString(const QString& text) {
    // The text is serialised as a one-element array, ["a\"b"], and the brackets, its first and
    // last bytes, are cut off, leaving the quoted and escaped string "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The samples of each channel of a plan, frame after frame, as float32 in temporary files: a
// night of frames takes disk, not memory, and is read back a block at a time.
class ChannelStreams {
public:
    // One temporary file per channel is opened before any frame is read; the streams then follow
    // plan.frames in order, which WriteFrameList also follows, so their sample positions agree.
    FileResult Build(const ExportPlan& plan, const ExportRecordReader& reader) {
        for (std::size_t c = 0; c < plan.channels.size(); ++c) {
            m_files.push_back(std::make_unique<QTemporaryFile>());
            if (!m_files.back()->open())
                return {QStringLiteral("a temporary file cannot be written: %1").arg(m_files.back()->errorString())};
        }
        m_lengths.assign(plan.channels.size(), 0);
        std::array<quint32, kSampleCount> block{};
        for (const ExportFrame& frame : plan.frames) {
            QString error;
            const std::optional<ChannelRecord> record = reader(frame.item, error);
            if (!record)
                return {error};
            for (std::size_t i = 0; i < kSampleCount; ++i) {
                // A sample without a value is stored as NaN; little-endian order makes the bytes
                // the same on every host, as Read and the sigrok format expect.
                const float volts = static_cast<float>(SampleVolts(*record, i).value_or(NAN));
                block[i] = qToLittleEndian(std::bit_cast<quint32>(volts));
            }
            // Each frame adds kSampleCount samples to its own channel's stream: two frames of
            // channel 0 and one of channel 1 give lengths of 2 and 1 times kSampleCount.
            QTemporaryFile& file = *m_files[frame.channel];
            const auto bytes = static_cast<qint64>(sizeof(block));
            // errno is cleared so that a short write which sets none reads as the file layer's
            // full-disk text, not as an older error.
            errno = 0;
            if (file.write(reinterpret_cast<const char*>(block.data()), bytes) != bytes || !file.flush())
                return {QStringLiteral("a temporary file cannot be written: %1").arg(WriteErrorText(errno))};
            m_lengths[frame.channel] += kSampleCount;
        }
        for (auto& file : m_files) {
            // The flush puts every byte on disk for libzip, which reads the files by name, and the
            // seek makes the first Read start at sample 0.
            if (!file->flush() || !file->seek(0))
                return {QStringLiteral("a temporary file cannot be written: %1").arg(file->errorString())};
        }
        return {};
    }

    std::size_t Channels() const { return m_files.size(); }
    // Lengths count samples, not bytes.
    std::size_t Length(std::size_t channel) const { return m_lengths[channel]; }
    QString Path(std::size_t channel) const { return m_files[channel]->fileName(); }

    // The next count samples of channel (fewer at its end).
    std::vector<float> Read(std::size_t channel, std::size_t count) {
        std::vector<quint32> raw(count);
        // Successive calls go on from the file position; a short or failed read (got -1 counts as
        // 0) yields only the whole four-byte values, so the vector may hold fewer than count.
        const qint64 got = m_files[channel]->read(reinterpret_cast<char*>(raw.data()),
                                                  static_cast<qint64>(count * sizeof(quint32)));
        std::vector<float> values;
        for (qint64 i = 0; i < std::max<qint64>(got, 0) / static_cast<qint64>(sizeof(quint32)); ++i)
            values.push_back(std::bit_cast<float>(qFromLittleEndian(raw[static_cast<std::size_t>(i)])));
        return values;
    }

private:
    std::vector<std::unique_ptr<QTemporaryFile>> m_files;
    std::vector<std::size_t> m_lengths;
};

QString SettingsLine(const ChannelRecord& record) {
    return QStringLiteral("input range %1; %2 V per count; zero offset %3; coupling %4; trigger %5")
        .arg(Label(InputRangeLabelOf(record.InputRange())))
        .arg(QString::fromStdString(Number(VoltsPerCount(record, 1).value_or(NAN))))
        .arg(ZeroOffset(record.ZeroPosition()))
        .arg(CouplingText(record), TriggerText(record));
}

QString TimeBaseLine(int timeBase) {
    const ExportRate rate = ExportRateOf(timeBase);
    return QStringLiteral("time base %1; %2 s per sample; %3 Hz")
        .arg(Label(TimeBaseLabelOf(timeBase)))
        .arg(QString::fromStdString(Number(SecondsPerSample(timeBase).value_or(NAN))))
        .arg(QString::fromStdString(Number(rate.exact)));
}

// Writes text pieces to a temporary file, keeping the text of the first failure.
class TextFile {
public:
    explicit TextFile(const QString& path) : m_file(path) {
        // Unbuffered sends each Write straight to the file, so a full disk shows up in that
        // Write's result instead of only at close.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
            m_error = m_file.errorString();
    }
    // Pieces are written as they come: a long capture's text is never held whole.
    void Write(const QString& text) {
        const QByteArray bytes = text.toUtf8();
        errno = 0;
        // Once one write has failed, later pieces are skipped and the first failure's text is
        // kept.
        if (m_error.isEmpty() && m_file.write(bytes) != bytes.size())
            m_error = WriteErrorText(errno);
    }
    FileResult Close(const QString& target) {
        // The file is closed even after a failure; its temporary name stays with PendingFiles, to
        // be renamed or removed with the rest.
        m_file.close();
        if (m_error.isEmpty())
            return {};
        return {QStringLiteral("%1: cannot be written: %2").arg(target, m_error)};
    }

private:
    QFile m_file;
    QString m_error;
};

// The frame list of a capture: which frame of the source, channel, where its samples start in
// the channel's stream, when it was read and its settings.
FileResult WriteFrameList(const ExportPlan& plan, const ExportSource& source, const QString& target,
                          PendingFiles& files) {
    // The list is a target of its own in the same set, renamed together with the export: for
    // run.wav it is run.wav.frames.csv.
    const QString path = target + QStringLiteral(".frames.csv");
    QString temporary;
    if (FileResult added = files.Add(path, temporary); !added.Ok())
        return added;
    TextFile out(temporary);
    out.Write(QStringLiteral("frame,channel,first_sample,time_utc,input_range,volts_per_count,zero_offset,coupling,trigger\n"));
    // next[c] is where channel c's next frame starts in its stream, so the third frame of a
    // channel starts at 2 times kSampleCount.
    std::vector<std::size_t> next(plan.channels.size(), 0);
    for (const ExportFrame& frame : plan.frames) {
        QString error;
        const std::optional<ChannelRecord> record = source.reader(frame.item, error);
        if (!record)
            return {error};
        out.Write(QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9\n")
                      .arg(frame.item)
                      .arg(CsvField(plan.channels[frame.channel].name))
                      .arg(next[frame.channel])
                      .arg(QString::fromStdString(UtcTimeText(frame.timeMs.value_or(0))))
                      .arg(Label(InputRangeLabelOf(record->InputRange())))
                      .arg(QString::fromStdString(Number(VoltsPerCount(*record, 1).value_or(NAN))))
                      .arg(ZeroOffset(record->ZeroPosition()))
                      .arg(CouplingText(*record), CsvField(TriggerText(*record))));
        next[frame.channel] += kSampleCount;
    }
    return out.Close(path);
}

FileResult WriteSigrok(const ExportPlan& plan, ChannelStreams& streams, const QString& temporary, const QString& target) {
    // The message is taken from the archive before zip_discard frees it; discarding writes
    // nothing, and the temporary file is left for PendingFiles.
    const auto fail = [&](zip_t* archive) {
        const QString text = QStringLiteral("%1: cannot be written: %2").arg(target, QString::fromUtf8(zip_strerror(archive)));
        zip_discard(archive);
        return FileResult{text};
    };
    int openError = 0;
    // ZIP_TRUNCATE treats the empty temporary that PendingFiles made as a new archive; when open
    // fails, openError holds libzip's code, made into text through a zip_error_t.
    zip_t* archive = zip_open(QFile::encodeName(temporary).constData(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, openError);
        const QString text = QStringLiteral("%1: cannot be written: %2").arg(target, QString::fromUtf8(zip_error_strerror(&error)));
        zip_error_fini(&error);
        return {text};
    }
    // The buffers must live until zip_close, which is when libzip reads them.
    static constexpr char kVersion[] = "2";
    // The header gets the rounded whole rate, and the analog keys are numbered from 1, matching
    // the stream names below.
    QString metadata = QStringLiteral("[global]\nsigrok version=0.5.2\n\n[device 1]\nsamplerate=%1 Hz\ntotal analog=%2\n")
                           .arg(ExportRateOf(plan.timeBase).whole)
                           .arg(plan.channels.size());
    for (std::size_t c = 0; c < plan.channels.size(); ++c)
        metadata += QStringLiteral("analog%1=%2\n").arg(c + 1).arg(KeyFileValue(plan.channels[c].name));
    const QByteArray metadataBytes = metadata.toUtf8();

    // A last argument of 0 tells libzip not to free the buffer; when zip_file_add fails the
    // archive has not taken the source, so it is freed here before the archive is discarded.
    zip_source_t* version = zip_source_buffer(archive, kVersion, 1, 0);
    if (!version || zip_file_add(archive, "version", version, ZIP_FL_OVERWRITE) < 0)
        return zip_source_free(version), fail(archive);
    zip_source_t* meta = zip_source_buffer(archive, metadataBytes.constData(), static_cast<zip_uint64_t>(metadataBytes.size()), 0);
    if (!meta || zip_file_add(archive, "metadata", meta, ZIP_FL_OVERWRITE) < 0)
        return zip_source_free(meta), fail(archive);
    for (std::size_t c = 0; c < streams.Channels(); ++c) {
        const QByteArray name = QStringLiteral("analog-1-%1-1").arg(c + 1).toUtf8();
        // Offset 0 and length -1 take the whole stream file, read only at zip_close, so streams
        // must outlive this call; it does, as a local of WriteExport.
        zip_source_t* data = zip_source_file(archive, QFile::encodeName(streams.Path(c)).constData(), 0, -1);
        if (!data || zip_file_add(archive, name.constData(), data, ZIP_FL_OVERWRITE) < 0)
            return zip_source_free(data), fail(archive);
    }
    if (zip_close(archive) < 0)
        return fail(archive);
    return {};
}

FileResult WriteWav(const ExportPlan& plan, ChannelStreams& streams, const QString& temporary, const QString& target,
                    std::vector<QString>& notes) {
    SF_INFO info{};
    // The header holds a whole rate, the one WriteExport notes when it differs from the exact
    // rate.
    info.samplerate = static_cast<int>(ExportRateOf(plan.timeBase).whole);
    info.channels = static_cast<int>(streams.Channels());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(QFile::encodeName(temporary).constData(), SFM_WRITE, &info);
    if (!file)
        return {QStringLiteral("%1: cannot be written: %2").arg(target, QString::fromUtf8(sf_strerror(nullptr)))};
    // WAV has no names for its channels: they are listed in the comment.
    QStringList names;
    for (const ExportChannel& channel : plan.channels)
        names << channel.name;
    const QByteArray comment = (QStringLiteral("channels: ") + names.join(QStringLiteral(", "))).toUtf8();
    sf_set_string(file, SF_STR_COMMENT, comment.constData());

    // A channel shorter than the longest is still written to full length; its missing samples stay
    // at the 0.0 that assign fills in, which is the silence the note speaks of.
    const std::size_t length = plan.LongestStream();
    for (std::size_t c = 0; c < streams.Channels(); ++c) {
        if (streams.Length(c) < length)
            notes.push_back(QStringLiteral("%1: channel %2 (%3) has fewer frames than the longest; its end is silence")
                                .arg(target)
                                .arg(c + 1)
                                .arg(plan.channels[c].name));
    }
    bool ok = true;
    std::vector<float> interleaved;
    for (std::size_t start = 0; start < length && ok; start += kBlockSamples) {
        // A length of 40000 is written in blocks of 16384, 16384 and 7232 frames.
        const std::size_t count = std::min(kBlockSamples, length - start);
        interleaved.assign(count * streams.Channels(), 0.0f);
        for (std::size_t c = 0; c < streams.Channels(); ++c) {
            const std::vector<float> values = streams.Read(c, count);
            for (std::size_t i = 0; i < values.size(); ++i)
                interleaved[i * streams.Channels() + c] = values[i];
        }
        const auto frames = static_cast<sf_count_t>(count);
        // The first short write ends the loop, and the error below reports it.
        ok = sf_writef_float(file, interleaved.data(), frames) == frames;
    }
    // The text is taken while the handle is still open; its trailing period is cut to fit the
    // "cannot be written" message.
    QString error = QString::fromUtf8(sf_strerror(file)).trimmed(); // "System error : File too large."
    if (error.endsWith('.'))
        error.chop(1);
    // sf_close runs even after a failed write, so the handle is always released.
    if (sf_close(file) != 0 || !ok)
        return {QStringLiteral("%1: cannot be written: %2").arg(target, error)};
    return {};
}

FileResult WriteCsv(const ExportPlan& plan, const ExportSource& source, ChannelStreams& streams,
                    const QString& temporary, const QString& target) {
    TextFile out(temporary);
    out.Write(QStringLiteral("# source: %1\n# %2\n").arg(source.name, TimeBaseLine(plan.timeBase)));
    // Each channel's settings as its first frame has them; a capture's frame list has every frame's.
    for (std::size_t c = 0; c < plan.channels.size(); ++c) {
        // The header settings come from the earliest frame of channel c in plan order.
        const auto first = std::find_if(plan.frames.begin(), plan.frames.end(),
                                        [&](const ExportFrame& frame) { return frame.channel == c; });
        QString error;
        const std::optional<ChannelRecord> record = source.reader(first->item, error);
        if (!record)
            return {error};
        const ExportChannel& channel = plan.channels[c];
        // The source is named only when the channel's name differs from it.
        const QString from = channel.name == channel.source ? QString() : channel.source + QStringLiteral("; ");
        out.Write(QStringLiteral("# %1: %2%3%4\n")
                      .arg(channel.name, from, SettingsLine(*record),
                           plan.timed ? QStringLiteral(" (its first frame)") : QString()));
    }
    QString header = QStringLiteral("sample,time_s");
    for (const ExportChannel& channel : plan.channels)
        header += ',' + CsvField(channel.name);
    out.Write(header + '\n');

    const double step = SecondsPerSample(plan.timeBase).value_or(NAN);
    const std::size_t length = plan.LongestStream();
    // Time counts over the whole stream, so sample n is at n times step: sample 3 at 0.001 s per
    // sample is at 0.003 s.
    for (std::size_t start = 0; start < length; start += kBlockSamples) {
        const std::size_t count = std::min(kBlockSamples, length - start);
        std::vector<std::vector<float>> values;
        for (std::size_t c = 0; c < streams.Channels(); ++c)
            values.push_back(streams.Read(c, count));
        std::string rows;
        for (std::size_t i = 0; i < count; ++i) {
            rows += std::to_string(start + i) + ',' + Number(static_cast<double>(start + i) * step);
            for (const auto& channel : values) {
                rows += ',';
                // A channel whose stream has ended leaves an empty field after its comma, so later
                // columns stay in place.
                if (i < channel.size())
                    rows += Number(channel[i]); // the float's own shortest text
            }
            rows += '\n';
        }
        out.Write(QString::fromStdString(rows));
    }
    return out.Close(target);
}

FileResult WriteJson(const ExportPlan& plan, const ExportSource& source, const QString& temporary, const QString& target) {
    TextFile out(temporary);
    const ExportRate rate = ExportRateOf(plan.timeBase);
    const double step = SecondsPerSample(plan.timeBase).value_or(NAN);
    // time_s lists kSampleCount times only once, since every frame's volts are indexed from 0 with
    // the same step.
    QString head = QStringLiteral("{\"source\":%1,\"time_base\":%2,\"seconds_per_sample\":%3,\"sample_rate_hz\":%4,\"time_s\":[")
                       .arg(JsonString(source.name), JsonString(Label(TimeBaseLabelOf(plan.timeBase))),
                            QString::fromStdString(Number(step)), QString::fromStdString(Number(rate.exact)));
    for (std::size_t i = 0; i < kSampleCount; ++i)
        head += (i ? QStringLiteral(",") : QString()) + QString::fromStdString(Number(static_cast<double>(i) * step));
    out.Write(head + QStringLiteral("],\"channels\":["));
    // Channel after channel, each with its frames in order, read one at a time.
    for (std::size_t c = 0; c < plan.channels.size(); ++c) {
        // Every channel after the first is preceded by a comma and a line break.
        out.Write(QStringLiteral("%1{\"name\":%2,\"source\":%3,\"frames\":[")
                      .arg(c ? QStringLiteral(",\n") : QStringLiteral("\n"), JsonString(plan.channels[c].name),
                           JsonString(plan.channels[c].source)));
        bool firstFrame = true;
        for (const ExportFrame& frame : plan.frames) {
            if (frame.channel != c)
                continue;
            QString error;
            const std::optional<ChannelRecord> record = source.reader(frame.item, error);
            if (!record)
                return {error};
            // A missing volts-per-count or sample is written as 0 here, not NaN as in the other
            // formats; JSON numbers have no NaN.
            QJsonObject object{{"input_range", Label(InputRangeLabelOf(record->InputRange()))},
                               {"volts_per_count", VoltsPerCount(*record, 1).value_or(0)},
                               {"zero_offset", ZeroOffset(record->ZeroPosition())},
                               {"coupling", CouplingText(*record)},
                               {"trigger", TriggerText(*record)}};
            // Only frames with a time get their frame number and UTC time.
            if (frame.timeMs) {
                object.insert("frame", static_cast<qint64>(frame.item));
                object.insert("time_utc", QString::fromStdString(UtcTimeText(*frame.timeMs)));
            }
            QJsonArray volts;
            for (std::size_t i = 0; i < kSampleCount; ++i)
                volts.append(SampleVolts(*record, i).value_or(0));
            object.insert("volts", volts);
            // Each frame is written as soon as it is built, with a comma before every frame of the
            // channel but its first.
            out.Write((firstFrame ? QString() : QStringLiteral(",")) +
                      QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
            firstFrame = false;
        }
        out.Write(QStringLiteral("]}"));
    }
    out.Write(QStringLiteral("\n]}\n"));
    return out.Close(target);
}

} // namespace

std::optional<ExportFormat> ExportFormatNamed(const QString& name) {
    // Names match exactly and case-sensitively; any other name gives no format.
    if (name == QLatin1String("sr"))
        return ExportFormat::Sigrok;
    if (name == QLatin1String("wav"))
        return ExportFormat::Wav;
    if (name == QLatin1String("csv"))
        return ExportFormat::Csv;
    if (name == QLatin1String("json"))
        return ExportFormat::Json;
    return std::nullopt;
}

ExportRate ExportRateOf(int timeBase) {
    ExportRate rate;
    // The exact rate is the inverse of the seconds per sample: 3e-6 s gives 333333.33 Hz, whose
    // whole rate is 333333. A missing time base gives NaN and a whole rate of 1, and a rate below
    // 1 Hz is raised to 1 before rounding.
    rate.exact = 1.0 / SecondsPerSample(timeBase).value_or(NAN);
    rate.whole = std::isfinite(rate.exact) ? static_cast<unsigned long long>(std::llround(std::max(rate.exact, 1.0))) : 1;
    return rate;
}

FileResult WriteExport(ExportFormat format, const ExportPlan& plan, const ExportSource& source, const QString& target,
                       PendingFiles& files, std::vector<QString>& notes) {
    QString temporary;
    // The main target joins the set first; JSON reads each frame's record directly and needs
    // neither streams nor a frame list.
    if (FileResult added = files.Add(target, temporary); !added.Ok())
        return added;
    if (format == ExportFormat::Json)
        return WriteJson(plan, source, temporary, target);

    if (plan.timed) {
        // A frame list is written only for timed plans, into the same set, so a failure here
        // leaves the main target unchanged as well.
        if (FileResult listed = WriteFrameList(plan, source, target, files); !listed.Ok())
            return listed;
    }
    ChannelStreams streams;
    if (FileResult built = streams.Build(plan, source.reader); !built.Ok())
        return built;
    if (format == ExportFormat::Csv)
        return WriteCsv(plan, source, streams, temporary, target);

    const ExportRate rate = ExportRateOf(plan.timeBase);
    // The note is given only when rounding changed the rate, and only for WAV and sigrok; CSV and
    // JSON carry the exact rate.
    if (static_cast<double>(rate.whole) != rate.exact)
        notes.push_back(QStringLiteral("%1: the sample rate %2 Hz of time base %3 is written as %4 Hz, the nearest the format holds")
                            .arg(target, QString::fromStdString(Number(rate.exact)), Label(TimeBaseLabelOf(plan.timeBase)))
                            .arg(rate.whole));
    if (format == ExportFormat::Wav)
        return WriteWav(plan, streams, temporary, target, notes);
    return WriteSigrok(plan, streams, temporary, target);
}
