#include "cli/messages.h"

#include <atomic>
#include <cstddef>

#include "platform/number_text.h"
#include "search/request.h"

namespace tesora {
namespace {

// Each entry: the id, the English text, the Japanese text. Help texts are
// wrapped at 80 columns, a full-width character taking two.
constexpr MessageEntry kTable[] = {
    // Shared by the programs.
    {Msg::kTryHelp, "Try '{1} --help' for more information.\n",
     "詳しくは '{1} --help' を見てください。\n"},
    {Msg::kUnknownOption, "unknown option '{1}'", "不明なオプションです: '{1}'"},
    {Msg::kOptionNeedsValue, "option '{1}' needs a value", "オプション '{1}' には値が必要です"},
    {Msg::kOptionTakesNoValue, "option '{1}' takes no value", "オプション '{1}' は値を取りません"},
    {Msg::kBadEncoding, "--encoding: '{1}' is not an encoding this program writes (utf-8 or cp932)",
     "--encoding: '{1}' は書けるエンコーディングではありません（utf-8 か cp932）"},
    {Msg::kStatusWithPath, "{1}: {2} ({3})", "{1}: {2} ({3})"},
    {Msg::kStatusWithoutPath, "{1} ({2})", "{1} ({2})"},
    {Msg::kStatusDetail, "{1}: {2}", "{1}: {2}"},
    {Msg::kReasonOk, "no failure", "失敗なし"},
    {Msg::kReasonInvalidArgument, "invalid value", "値が正しくありません"},
    {Msg::kReasonOverflow, "number too large", "数が大きすぎます"},
    {Msg::kReasonOutOfMemory, "out of memory", "メモリーが足りません"},
    {Msg::kReasonLineTooLong, "line too long", "行が長すぎます"},
    {Msg::kReasonWrongMode, "wrong mode", "モードが違います"},
    {Msg::kReasonChannelInUse, "channel in use", "チャネルは使用中です"},
    {Msg::kReasonPastEnd, "past end", "ファイルの終わりを越えました"},
    {Msg::kReasonBadName, "bad name", "名前が正しくありません"},
    {Msg::kReasonChannelNotOpen, "channel not open", "チャネルが開いていません"},
    {Msg::kReasonNotFound, "not found", "見つかりません"},
    {Msg::kReasonAccessRefused, "access refused", "アクセスが拒否されました"},
    {Msg::kReasonSystem, "operating system refused", "OS が拒否しました"},

    // tesora-search.
    {Msg::kSearchUsage,
     "Usage: tesora-search [--data DIR] (--pref LIST | --all) [--raw] [--count]\n"
     "                     [--threads N] [--encoding ENC] [--] WORD...\n"
     "       tesora-search [--data DIR] [--raw] [--count] [--threads N]\n"
     "                     [--encoding ENC] --from-settings FILE\n"
     "       tesora-search --help | --version\n",
     "使い方: tesora-search [--data DIR] (--pref LIST | --all) [--raw] [--count]\n"
     "                      [--threads N] [--encoding ENC] [--] WORD...\n"
     "        tesora-search [--data DIR] [--raw] [--count] [--threads N]\n"
     "                      [--encoding ENC] --from-settings FILE\n"
     "        tesora-search --help | --version\n"},
    {Msg::kSearchHelp,
     R"(
Searches the directory data set for the lines that contain every non-empty
WORD, in any order, as the search window does, and prints them in the order
read (prefectures in code order, each file front to back), then an empty line
and a summary line. At most 1000 lines are printed; the summary line then
says that the limit was reached.

Words:
  1 to 6 words, in the order of the window's six boxes. An empty argument ("")
  is an empty box and places no condition; at least one word must be
  non-empty. Words are matched as they are, blanks included, with no folding
  of case or width, and only at character boundaries. Put -- before a word
  that begins with '-'.

Options:
  --data DIR    the folder that holds 01.dat .. 47.dat
                (default: the folder "{1}" below the current folder)
  --pref LIST   the prefectures to search: codes 1 to 47 or names (東京 or
                東京都), separated by commas; may be given more than once
  --all         search all 47 prefectures (no confirmation is asked)
  --from-settings FILE
                take the six words and the 48 ticks (47 prefectures and
                全国) from a settings file such as tesora.ini, exactly as the
                window restores them at start-up, instead of WORDs, --pref
                and --all; a file that stops early gives what was read before
                the stop (noted on standard error)
  --raw         take the words as Shift-JIS bytes exactly as given and print
                the result text unchanged: Shift-JIS with CR LF line ends,
                byte for byte what the window's result area holds; messages
                are then written in Shift-JIS too, unless --encoding is given
  --count       instead of the lines, count every matching line of the
                selected prefectures, without the limit of 1000: one line per
                prefecture in code order (code, name and count, separated by
                tabs), then "total" and the sum; the same words, files, order
                and failures as the search
  --threads N   search with N threads, 1 to 1024, at most one per core the
                program may run on (the default); the result does not depend
                on N
  --encoding ENC
                write text to a file or a pipe in ENC: utf-8, or cp932
                (Shift-JIS); the default is given below
  -h, --help    print this help and exit
  --version     print the version and exit

{2}
Exit status:
  0  the search completed or reached the limit of 1000 lines
  1  a data file is missing or unreadable: nothing is printed on standard
     output, and standard error names the file, the reason and its number;
     or the current folder cannot hold the data set (as in the window)
  2  bad usage, a word that cannot be converted, no non-empty word, or no
     prefecture
)",
     R"(
検索ウィンドウと同じように、空でない WORD をすべて（順不同で）含む行をデータ
セットから探し、読んだ順（都道府県は番号順、各ファイルは先頭から）に表示して、
空行と集計行を続けます。表示するのは 1000 行までで、そのときは上限に達したことを
集計行が示します。

語:
  1～6 個の語を、ウィンドウの 6 つの欄の順に指定します。空の引数（""）は空の欄
  で、条件になりません。空でない語が少なくとも 1 つ必要です。語は空白も含めて
  そのまま、大文字と小文字、全角と半角を区別して、文字の境目でだけ照合します。
  '-' で始まる語の前には -- を置いてください。

オプション:
  --data DIR    01.dat～47.dat のあるフォルダー
                （既定: カレントフォルダーの下の "{1}"）
  --pref LIST   検索する都道府県: 1～47 の番号か名前（東京 または 東京都）を
                コンマで区切って指定します。何度でも指定できます
  --all         47 都道府県すべてを検索します（確認はしません）
  --from-settings FILE
                WORD、--pref、--all の代わりに、6 つの語と 48 のチェック
                （47 都道府県と全国）を、ウィンドウが起動時に復元するとおりに
                tesora.ini のような設定ファイルから取ります。途中で終わる
                ファイルは、そこまでに読めた分を使います（標準エラーに注意）
  --raw         語を指定されたとおりの Shift-JIS のバイトとして取り、結果の
                テキストをそのまま出力します: CR LF 改行の Shift-JIS で、
                ウィンドウの結果欄とバイト単位で同じです。このときメッセージも
                Shift-JIS で書きます（--encoding を指定したときを除く）
  --count       行の代わりに、選んだ都道府県の一致する行を 1000 行の上限なしに
                数えます: 番号順に都道府県ごとに 1 行（番号、名前、件数をタブで
                区切る）、続けて "total" と合計。語、ファイル、順序、失敗は
                検索と同じです
  --threads N   N 個のスレッドで検索します（1～1024。既定は、このプログラムが
                使えるコアごとに 1 つ）。結果は N によりません
  --encoding ENC
                ファイルやパイプに書くテキストのエンコーディング: utf-8 か
                cp932（Shift-JIS）。既定は下のとおりです
  -h, --help    このヘルプを表示して終了します
  --version     バージョンを表示して終了します

{2}
終了ステータス:
  0  検索が完了した、または 1000 行の上限に達した
  1  データファイルがないか読めない（標準出力には何も書かず、標準エラーに
     ファイル、理由、その番号を書きます）、またはカレントフォルダーにデータ
     セットを置けない（ウィンドウと同じ）
  2  使い方の誤り、変換できない語、空でない語がない（検索ワードがありません）、
     都道府県がない（都道府県を選択していません）
)"},
    {Msg::kSearchHelpTextPosix,
     R"(Text:
  Without --raw the words are read as UTF-8 and converted to Shift-JIS
  (CP932); a word with a character that CP932 cannot represent is refused.
  The result and the messages are written in the locale's encoding (LC_CTYPE;
  UTF-8 in the C locale), or in the one --encoding names, with LF line ends;
  a character the encoding lacks is written as '?'. Messages are in Japanese
  when LC_ALL, LC_MESSAGES or LANG names a Japanese locale (ja_JP.UTF-8), and
  in English otherwise (LANG=C).
)",
     R"(テキスト:
  --raw がなければ、語を UTF-8 として読んで Shift-JIS（CP932）に変換します。
  CP932 で表せない文字を含む語は受け付けません。結果とメッセージは、ロケールの
  エンコーディング（LC_CTYPE。C ロケールでは UTF-8）か、--encoding で指定した
  エンコーディングで、LF 改行で書きます。そのエンコーディングにない文字は '?'
  になります。メッセージは、LC_ALL、LC_MESSAGES、LANG が日本語のロケール
  （ja_JP.UTF-8）を指すときは日本語、それ以外（LANG=C）は英語です。
)"},
    {Msg::kSearchHelpTextWindows,
     R"(Text:
  Words and folder names are read as the command prompt shows them, in any
  console code page; a word with a character that CP932 (Shift-JIS) cannot
  represent is refused. In the console the result shows as it is. Written to
  a file or a pipe (> out.txt, | more, | findstr) it is in the console's code
  page (932, Shift-JIS, on a Japanese system), or in the one --encoding
  names, with CR LF line ends; a character the encoding lacks is written as
  '?'. With --raw the words are taken in the system's code page (932).
  Messages are in Japanese when the Windows display language is Japanese or
  the system's code page is 932, and in English otherwise.
)",
     R"(テキスト:
  語とフォルダー名は、コンソールのコード ページによらず、コマンド プロンプトに
  見えるとおりに読みます。CP932（Shift-JIS）で表せない文字を含む語は受け付け
  ません。コンソールには結果がそのまま表示されます。ファイルやパイプ
  （> out.txt、| more、| findstr）には、コンソールのコード ページ（日本語の
  システムでは 932、Shift-JIS）か、--encoding で指定したエンコーディングで、
  CR LF 改行で書きます。そのエンコーディングにない文字は '?' になります。
  --raw のときは、語をシステムのコード ページ（932）で取ります。メッセージは、
  Windows の表示言語が日本語か、システムのコード ページが 932 のときは日本語、
  それ以外は英語です。
)"},
    {Msg::kSearchEmptyPrefItem, "an empty item in --pref '{1}'",
     "--pref '{1}' に空の項目があります"},
    {Msg::kSearchNoSuchPrefecture,
     "--pref: no prefecture '{1}' (give a code 1 to 47 or a name such as 東京 or 東京都)",
     "--pref: 都道府県 '{1}' はありません（1～47 の番号か、東京、東京都のような名前を指定して"
     "ください）"},
    {Msg::kSearchBadThreads, "--threads: '{1}' is not a number of threads from 1 to {2}",
     "--threads: '{1}' は 1～{2} のスレッド数ではありません"},
    {Msg::kSearchNameNoSystemForm,
     "{1}: '{2}' holds a character the system's code page cannot represent",
     "{1}: '{2}' に、システムのコード ページで表せない文字があります"},
    {Msg::kSearchSettingsNeedsFile, "option '--from-settings' needs a file",
     "オプション '--from-settings' にはファイルを指定してください"},
    {Msg::kSearchDataNeedsFolder, "option '--data' needs a folder",
     "オプション '--data' にはフォルダーを指定してください"},
    {Msg::kSearchSettingsExclusive,
     "--from-settings takes the words and prefectures from the file; give no words, --pref or "
     "--all with it",
     "--from-settings は語と都道府県をファイルから取ります。語、--pref、--all と一緒には指定"
     "できません"},
    {Msg::kSearchNoWordGiven, "no word given (1 to 6 words, \"\" for an empty box)",
     "語がありません（1～6 個。空の欄は \"\"）"},
    {Msg::kSearchTooManyWords, "too many words: {1} given, at most {2}",
     "語が多すぎます: {1} 個あります（{2} 個まで）"},
    {Msg::kSearchWordNotUtf8,
     "word {1} is not valid UTF-8 (byte 0x{2} at offset {3}); give Shift-JIS words with --raw",
     "{1} 番目の語が UTF-8 ではありません（オフセット {3} のバイト 0x{2}）。Shift-JIS の語は "
     "--raw を付けて指定してください"},
    {Msg::kSearchWordNotSjis,
     "word {1} \"{2}\" holds {3}, which Shift-JIS (CP932) cannot represent",
     "{1} 番目の語「{2}」の {3} は、Shift-JIS（CP932）で表せない文字です"},
    {Msg::kSearchRawWordNoForm,
     "word {1} \"{2}\" holds a character the system's code page cannot represent",
     "{1} 番目の語「{2}」に、システムのコード ページで表せない文字があります"},
    {Msg::kSearchSettingsPartly, "note: the settings file was read only in part: {1}",
     "注意: 設定ファイルは途中までしか読めませんでした: {1}"},
    {Msg::kSearchNoWords, "no search word: every word is empty; give at least one non-empty word",
     "検索ワードがありません（空でない語を 1 つ以上指定してください）"},
    {Msg::kSearchNoPrefecture,
     "no prefecture selected: add --pref 東京 (names or codes 1 to 47, separated by commas) or "
     "--all",
     "都道府県を選択していません（--pref 東京 のように都道府県の名前か 1～47 の番号を"
     "コンマで区切って付けるか、--all を付けてください）"},
    {Msg::kSearchCheckDataSet, "check the data set with: {1}",
     "データセットは次のコマンドで確かめられます: {1}"},
    {Msg::kSearchFolderNoSystemForm,
     "the folder {1} cannot be used: its name holds a character the system's code page cannot "
     "represent; give the folder another name",
     "フォルダー {1} は使えません: 名前に、システムのコード ページで表せない文字があります。"
     "フォルダーの名前を変えてください"},
    {Msg::kSearchFolderTooLong,
     "the current folder {1} cannot hold the data set: its path is longer than {2} bytes, as "
     "the window allows; start in a folder with a shorter path, or give --data DIR",
     "カレントフォルダー {1} にはデータセットを置けません: パスが、ウィンドウの認める {2} "
     "バイトより長いためです。パスの短いフォルダーで実行するか、--data DIR を指定してください"},
    {Msg::kSearchCurrentFolderFailed, "cannot find the current folder: {1}",
     "カレントフォルダーがわかりません: {1}"},
    {Msg::kSearchCannotWriteResult, "cannot write the result to standard output",
     "結果を標準出力に書けません"},

    // tesora-mkdata.
    {Msg::kMkdataUsage,
     "Usage: tesora-mkdata [--seed N] [--size SIZE] [--plant WORD=COUNT]... [--cr]\n"
     "                     [--quiet] [--encoding ENC] OUTDIR\n"
     "       tesora-mkdata --help | --version\n",
     "使い方: tesora-mkdata [--seed N] [--size SIZE] [--plant WORD=COUNT]... [--cr]\n"
     "                      [--quiet] [--encoding ENC] OUTDIR\n"
     "        tesora-mkdata --help | --version\n"},
    {Msg::kMkdataHelp,
     R"(
Writes a synthetic telephone-directory data set into OUTDIR (created when
missing): the 47 files 01.dat .. 47.dat, one per prefecture in the order of
JIS X 0401 (01 Hokkaido .. 13 Tokyo .. 47 Okinawa). Every line is one entry
in Shift-JIS (CP932): a name, a full-width blank, an address with a real
city of the prefecture, and a telephone number; each file ends in the end
mark 0x1A. Existing files are replaced.

  --seed N            seed of the random choices (default 1); the same seed
                      and options always give byte-identical files
  --size SIZE         total size of the set (default 30M): bytes, or a number
                      with K, M, G or T (binary units, K = 1024); each file
                      gets a share in proportion to its prefecture's
                      population and ends at the first line end past it
  --plant WORD=COUNT  put WORD (written in Shift-JIS) on exactly COUNT lines
                      of the whole set, inserted into the name or the
                      address of lines spread over the files; repeatable, at
                      most one planted word per line. The count of lines
                      holding WORD is exact only when WORD does not occur in
                      generated text anyway (choose characters the generator
                      does not use). Each occurrence adds WORD's bytes to the
                      size; nothing else changes.
  --cr                end lines with CR alone instead of CR LF
  --quiet, -q         no progress and no summary
  --encoding ENC      write messages to a file or a pipe in ENC: utf-8, or
                      cp932 (Shift-JIS); by default in the encoding of the
                      locale (Linux) or of the console (Windows, CR LF)
  --help, -h          this text
  --version           the version

Progress (percent and MB/s, MB = 1,000,000 bytes) goes to standard error
when it is a terminal and SIZE is at least 256M. Files are made in parallel,
one thread per core; the output does not depend on the number of threads.

Exit status: 0 done, 1 a file or folder could not be written, 2 bad usage.
)",
     R"(
架空の電話帳データセットを OUTDIR に書きます（なければ作ります）: JIS X 0401 の
順（01 北海道 … 13 東京 … 47 沖縄）に都道府県ごとに 1 つ、47 個のファイル
01.dat～47.dat です。各行が Shift-JIS（CP932）の 1 件で、名前、全角の空白、
その都道府県に実在する市区町村を含む住所、電話番号からなります。各ファイルは
終わりの印 0x1A で終わります。すでにあるファイルは置き換えます。

  --seed N            乱数の種（既定は 1）。同じ種とオプションからは、いつも
                      バイト単位で同じファイルができます
  --size SIZE         セット全体の大きさ（既定は 30M）: バイト数か、K、M、G、T
                      を付けた数（1024 倍ずつ、K = 1024）。各ファイルは都道府県
                      の人口に比例した分を受け持ち、それを越えた最初の改行で
                      終わります
  --plant WORD=COUNT  セット全体のちょうど COUNT 行に WORD（Shift-JIS で書く）
                      を、ファイルにまたがって散らばる行の名前か住所に入れます。
                      何度でも指定でき、1 行に入れる語は 1 つまでです。WORD を
                      含む行の数が正確なのは、生成される文章に WORD が現れない
                      ときだけです（生成に使われない文字を選んでください）。
                      入れるたびに WORD のバイト数だけ大きくなり、ほかは
                      変わりません
  --cr                行を CR LF ではなく CR だけで終えます
  --quiet, -q         進み具合も集計も表示しません
  --encoding ENC      ファイルやパイプに書くメッセージのエンコーディング:
                      utf-8 か cp932（Shift-JIS）。既定はロケール（Linux）か
                      コンソール（Windows、CR LF 改行）のエンコーディングです
  --help, -h          このヘルプ
  --version           バージョン

進み具合（パーセントと MB/s。MB = 1,000,000 バイト）は、標準エラーが端末で
SIZE が 256M 以上のときに標準エラーに表示します。ファイルはコアごとに 1 つの
スレッドで並行して作ります。出力はスレッドの数によりません。

終了ステータス: 0 完了、1 ファイルかフォルダーを書けなかった、2 使い方の誤り。
)"},
    {Msg::kMkdataMoreThanOneOutdir, "more than one OUTDIR", "OUTDIR が 2 つ以上あります"},
    {Msg::kMkdataNoOutdir, "OUTDIR is missing", "OUTDIR がありません"},
    {Msg::kMkdataBadSeed, "bad seed: {1}", "乱数の種が正しくありません: {1}"},
    {Msg::kMkdataBadSize, "bad size: {1}", "大きさが正しくありません: {1}"},
    {Msg::kMkdataPlantForm, "expected WORD=COUNT: {1}", "WORD=COUNT の形ではありません: {1}"},
    {Msg::kMkdataPlantCount, "the count is not a number: {1}", "COUNT が数ではありません: {1}"},
    {Msg::kMkdataPlantNoSjis, "the word is not UTF-8 or has no Shift-JIS form: {1}",
     "語が UTF-8 でないか、Shift-JIS で表せない文字があります: {1}"},
    {Msg::kMkdataPlantEmpty, "a planted word is empty", "入れる語が空です"},
    {Msg::kMkdataPlantControl, "a planted word holds a control character",
     "入れる語に制御文字があります"},
    {Msg::kMkdataPlantTooMany, "too many planted lines (at most {1})",
     "語を入れる行が多すぎます（{1} 行まで）"},
    {Msg::kMkdataPlantNoRoom,
     "the planted words need {1} lines but a set of this size has room for {2}; plant fewer or "
     "make the set larger",
     "入れる語には {1} 行が必要ですが、この大きさのセットには {2} 行しかありません。数を減らす"
     "か、セットを大きくしてください"},
    {Msg::kMkdataCannotMakeFolder, "cannot create the folder {1}: {2}",
     "フォルダー {1} を作れません: {2}"},
    {Msg::kMkdataFileInTheWay, "a file of that name is in the way", "同じ名前のファイルがあります"},
    {Msg::kMkdataCannotCreate, "cannot create {1}: {2}", "{1} を作れません: {2}"},
    {Msg::kMkdataCannotWrite, "cannot write {1}: {2}", "{1} に書けません: {2}"},
    {Msg::kMkdataDone, "{1} bytes in {2} files in {3}, {4} s, {5} MB/s",
     "{3} に {2} 個のファイル、{1} バイトを書きました（{4} 秒、{5} MB/s）"},
    {Msg::kDataSampleUsage,
     "Usage: tesora-data sample [--seed N] [--size SIZE] [--plant WORD=COUNT]...\n"
     "                          [--cr] [--quiet] [--encoding ENC] OUTDIR\n"
     "       tesora-data sample --help | --version\n",
     "使い方: tesora-data sample [--seed N] [--size SIZE] [--plant WORD=COUNT]...\n"
     "                           [--cr] [--quiet] [--encoding ENC] OUTDIR\n"
     "        tesora-data sample --help | --version\n"},
};
static_assert(std::size(kTable) == static_cast<size_t>(Msg::kCount), "one entry for every message");
// The search's help names its limit three times in each language.
constexpr const MessageEntry& kSearchHelpEntry = kTable[static_cast<size_t>(Msg::kSearchHelp)];
static_assert(NumberMentions(kSearchHelpEntry.english, kMaxHits) == 3 &&
              NumberMentions(kSearchHelpEntry.japanese, kMaxHits) == 3);

std::atomic<UserLanguage> g_language{UserLanguage::kEnglish};

constexpr Msg ReasonMessage(Reason r) {
  switch (r) {
    case Reason::kOk:
      return Msg::kReasonOk;
    case Reason::kInvalidArgument:
      return Msg::kReasonInvalidArgument;
    case Reason::kOverflow:
      return Msg::kReasonOverflow;
    case Reason::kOutOfMemory:
      return Msg::kReasonOutOfMemory;
    case Reason::kLineTooLong:
      return Msg::kReasonLineTooLong;
    case Reason::kWrongMode:
      return Msg::kReasonWrongMode;
    case Reason::kChannelInUse:
      return Msg::kReasonChannelInUse;
    case Reason::kPastEnd:
      return Msg::kReasonPastEnd;
    case Reason::kBadName:
      return Msg::kReasonBadName;
    case Reason::kChannelNotOpen:
      return Msg::kReasonChannelNotOpen;
    case Reason::kNotFound:
      return Msg::kReasonNotFound;
    case Reason::kAccessRefused:
      return Msg::kReasonAccessRefused;
    case Reason::kSystem:
      return Msg::kReasonSystem;
  }
  return Msg::kReasonSystem;
}

}  // namespace

std::span<const MessageEntry> MessageTable() {
  return kTable;
}

void SetMessageLanguage(UserLanguage language) {
  g_language.store(language);
}

UserLanguage MessageLanguage() {
  return g_language.load();
}

std::string_view Text(Msg id) {
  const MessageEntry& entry = kTable[static_cast<size_t>(id)];
  return MessageLanguage() == UserLanguage::kJapanese ? entry.japanese : entry.english;
}

std::string Format(std::string_view text, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '{' && i + 2 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9' &&
        text[i + 2] == '}') {
      const size_t n = static_cast<size_t>(text[i + 1] - '1');
      if (n < args.size()) out += args.begin()[n];
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

std::string Format(Msg id, std::initializer_list<std::string_view> args) {
  return Format(Text(id), args);
}

std::string StatusText(const Status& status) {
  const std::string_view reason = Text(ReasonMessage(status.reason()));
  const std::string number = std::to_string(status.error_number());
  std::string text = status.path().empty() ? Format(Msg::kStatusWithoutPath, {reason, number})
                                           : Format(Msg::kStatusWithPath,
                                                    {SystemText(status.path()), reason, number});
  if (status.os_errno() != 0) {
    text = Format(Msg::kStatusDetail, {text, SystemErrorText(status.os_errno())});
  }
  return text;
}

}  // namespace tesora
