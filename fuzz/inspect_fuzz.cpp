// Fuzzes the opener, with one target for each format and one for `verify` with a fixed key. For every file, the ranges
// must tile the file, and the verdict must not be "proven" if no byte is covered. The contents of every file are
// decoded.

#include "fuzz/FuzzFile.h"
#include "inspect/ElfSymbols.h"
#include "inspect/Report.h"
#include "inspect/decode.h"

#include <algorithm>
#include <cstdlib>

namespace {

void require(bool holds) {
    if (!holds) {
        std::abort();
    }
}

bool isHarmless(const QByteArray& output) {
    return std::all_of(output.begin(), output.end(), [](char character) {
        return character == '\n' || (static_cast<unsigned char>(character) >= 0x20 && character != 0x7F);
    });
}

void checkReport(const inspect::Description& description, const char* command) {
    inspect::Report report;
    report.command = QString::fromLatin1(command);
    report.files.push_back(description);
    require(isHarmless(inspect::printText(report)));
    require(isHarmless(inspect::printJson(report)));
}

// The key that opens the seed of an encrypted MCUboot image.
constexpr const char* privateKey =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VuBCIEIODgbJDC+/zYa9cE0IpM9xJEb+iG7R558Ne+vKlZtNZf\n"
    "-----END PRIVATE KEY-----\n";

void checkDecoded(const inspect::Contents& contents, const inspect::Evidence& evidence,
                  inspect::Description description) {
    inspect::Decoding decoding;
    decoding.texts = 3;
    inspect::decode(contents, evidence, decoding, description);
    checkReport(description, "show");
}

void checkVerified(const inspect::Source& source, inspect::Description description) {
    inspect::Evidence evidence;
    evidence.key = QByteArray("sentinel-key-16b");
    evidence.privateKey = QByteArray(privateKey);
    evidence.hasNonce = true;
    evidence.nonce = QByteArray(12, 'n');
    inspect::Contents contents;
    inspect::prove(source, evidence, description, &contents);
    std::vector<inspect::Description> files = {description};
    inspect::proveIvs(files);
    const inspect::Judgement judgement = inspect::judge(files.front());
    qint64 uncovered = 0;
    for (const inspect::Range& range : judgement.uncovered) {
        uncovered += range.size;
    }
    require(judgement.verdict != inspect::Verdict::proven || uncovered < description.size);
    checkReport(files.front(), "verify");
    checkDecoded(contents, evidence, std::move(description));
}

/// Shows the contents of a file. The key opens parts of files that the fuzzer left whole.
void checkContents(const inspect::Source& source, inspect::Description description) {
    inspect::Evidence evidence;
    evidence.key = QByteArray("sentinel-key-16b");
    inspect::Contents contents;
    inspect::prove(source, evidence, description, &contents);
    checkDecoded(contents, evidence, std::move(description));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // "inspect-installImage" reads the input as an install image. "inspect-verify" detects the format.
    const QString name = QString::fromLatin1(fuzzTarget()).section(u'-', 1);
    inspect::Source source;
    source.path = QStringLiteral("input");
    source.bytes = QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    constexpr qsizetype headerSize = 64;
    if (source.bytes.size() > headerSize) {  // the second file of a pair
        source.secondPath = QStringLiteral("second");
        source.second = source.bytes.sliced(headerSize);
    }
    const bool isVerified = name == QLatin1String("verify");
    const inspect::FormatRow* const row = isVerified ? nullptr : inspect::formatByName(name);
    require(isVerified || row != nullptr);
    const inspect::Description description = inspect::describe(source, row);
    require(inspect::isTiled(description));
    checkReport(description, "show");
    if (row != nullptr && row->describe == inspect::describeElfFile) {
        const inspect::ElfSymbols symbols(source.bytes, description);
        for (const inspect::Part& part : description.parts) {
            static_cast<void>(symbols.nameOf(part.address + part.memorySize / 2));
        }
    }
    if (isVerified) {
        checkVerified(source, description);
    } else {
        checkContents(source, description);
    }
    return 0;
}
