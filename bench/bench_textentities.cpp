// Link detection on 100 KB texts built to make backtracking matchers slow,
// against the reference of one pass of Qt's own regular expression engine
// over the same text (a simple pattern, every match). The ratio stays small
// and grows linearly with the text, never with its square.
#include "messenger/text/textentitydetection.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <QRegularExpression>
#include <QString>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr int kSize = 100 * 1024;

QString adversarialText(int kind)
{
    switch (kind) {
    case 0: return QString("mailto:").repeated(kSize / 7) + "@a!";
    case 1: return QString("http://").repeated(kSize / 7);
    case 2: return QString("_ab@cd.ef").repeated(kSize / 9);
    case 3: return QString("a").repeated(kSize - 1) + "@";
    case 4: return QString("x+123456789").repeated(kSize / 11);
    case 5: return QString("+1 (2) 3-4-5 ").repeated(kSize / 13);
    default: return QString("Hello, see https://example.com/page?x=1 or mail me at ab@cd.ef. ").repeated(kSize / 64);
    }
}

const char* const kNames[] = {"mailto-words", "http-words", "rejected-emails", "letters-then-at",
                              "glued-phones", "phone-pieces", "ordinary-chat"};

void BM_DetectTextEntities(benchmark::State& state)
{
    const QString text = adversarialText(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(CoreApi::detectTextEntities(text));
    state.SetLabel(kNames[state.range(0)]);
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
}
BENCHMARK(BM_DetectTextEntities)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

void BM_ReferenceQtRegexScan(benchmark::State& state)
{
    const QString text = adversarialText(int(state.range(0)));
    static const QRegularExpression re(QStringLiteral("[[:alnum:]]+@"));
    for (auto _ : state) {
        int count = 0;
        auto it = re.globalMatch(text);
        while (it.hasNext()) {
            it.next();
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetLabel(kNames[state.range(0)]);
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
}
BENCHMARK(BM_ReferenceQtRegexScan)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

// Prints detection time over reference time for each text.
// Detection time per text against the plain Qt regex scan of the same text;
// both runs carry the text's name as their label.
void printDetectionRatios(const RatioReporter& reporter)
{
    std::map<std::string, double> detect;
    std::map<std::string, double> reference;
    for (const auto& entry : reporter.times()) {
        auto& target = entry.first.rfind("BM_DetectTextEntities", 0) == 0 ? detect : reference;
        target[reporter.label(entry.first)] = entry.second;
    }
    for (const auto& entry : detect) {
        const auto ref = reference.find(entry.first);
        if (ref != reference.end() && ref->second > 0)
            std::printf("ratio %-16s detection / Qt regex scan = %.1f\n", entry.first.c_str(),
                        entry.second / ref->second);
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printDetectionRatios(reporter);
    return 0;
}
