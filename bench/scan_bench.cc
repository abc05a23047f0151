// Micro-benchmarks of the match test and the line reader on generated
// directory-like lines held in memory (FakeEnv), so that the figures show
// the scan's own cost without the disk.

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "platform/sjis.h"
#include "platform/testing/fake_env.h"
#include "search/match.h"
#include "search/result_text.h"
#include "search/scan.h"

namespace tesora {
namespace {

// About `bytes` of CR LF lines mixing kanji, kana, full-width digits and ASCII.
std::string MakeData(size_t bytes) {
  const std::string pieces[] = {Sjis("佐藤"),   Sjis("花子"),    Sjis("　"),   Sjis("東京都"),
                                Sjis("新宿区"), Sjis("西新宿"),  Sjis("１２"), Sjis("丁目"),
                                Sjis("ﾔﾏﾀﾞ"),   " 03-1234-5678", "Cafe"};
  std::mt19937 rng(7);
  std::string d;
  d.reserve(bytes + 128);
  while (d.size() < bytes) {
    for (int i = 0; i < 9; ++i) d += pieces[rng() % std::size(pieces)];
    d += "\r\n";
  }
  return d;
}

void BM_ScanAbsentWord(benchmark::State& state) {
  FakeEnv env;
  const std::string data = MakeData(16 << 20);
  env.SetFile("/d/01.dat", data);
  ScanRequest req;
  req.words[0] = "QZXWV";
  req.flags[0] = 1;
  req.data_folder = "/d";
  TextFiles files(&env);
  for (auto _ : state) {
    ResultText r;
    RunScan(req, &files, &r);
    benchmark::DoNotOptimize(r.hits());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ScanAbsentWord)->Unit(benchmark::kMillisecond);

void BM_WordOccursKanji(benchmark::State& state) {
  const std::string line = MakeData(200).substr(0, 80);
  const std::string word = Sjis("存在");
  for (auto _ : state) benchmark::DoNotOptimize(WordOccurs(line, word));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_WordOccursKanji);

}  // namespace
}  // namespace tesora

BENCHMARK_MAIN();
