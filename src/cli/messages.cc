/*
 * Holds the texts the command-line programs show, in English and Japanese, in one constant table,
 * and turns its entries into finished messages. A caller names a message by its id; Text or
 * CountText picks the wording for the language and the count, and Format puts the arguments in
 * place of {1} to {9}. StatusText chains these steps to describe a Status. The language is the one
 * piece of state that changes; it belongs to the whole process and is English until
 * SetMessageLanguage is called, so a program sets it before it writes its first message. The id is
 * also the index of its entry, so the table must keep the order of Msg.
 */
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
    {Msg::kFolderNoSystemForm,
     "the folder {1} cannot be used: its name holds a character the system's code page cannot "
     "represent; give the folder another name",
     "フォルダー {1} は使えません: 名前に、システムのコード ページで表せない文字があります。"
     "フォルダーの名前を変えてください"},
    {Msg::kCurrentFolderTooLong,
     "the current folder {1} cannot hold the data set: its path is longer than {2} bytes, as "
     "the window allows; start in a folder with a shorter path, or give {3}",
     "カレントフォルダー {1} にはデータセットを置けません: パスが、ウィンドウの認める {2} "
     "バイトより長いためです。パスの短いフォルダーで実行するか、{3} を指定してください"},
    {Msg::kCurrentFolderFailed, "cannot find the current folder: {1}",
     "カレントフォルダーがわかりません: {1}"},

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
    // tesora-data: the program, import and check.
    {Msg::kDataUsage,
     "Usage: tesora-data import [options] SOURCE... DATASET\n"
     "       tesora-data check [--json] [--encoding ENC] [DIR]\n"
     "       tesora-data sample [options] DIR\n"
     "       tesora-data --help | --version\n",
     "使い方: tesora-data import [オプション] SOURCE... DATASET\n"
     "        tesora-data check [--json] [--encoding ENC] [DIR]\n"
     "        tesora-data sample [オプション] DIR\n"
     "        tesora-data --help | --version\n"},
    {Msg::kDataHelp,
     R"(
Makes and checks the data sets the search window reads: a folder ({1}) of 47
Shift-JIS text files 01.dat ... 47.dat, one per prefecture, with CR LF line
ends, below the folder the window starts in.

Commands:
  import   make a data set from directory exports: CSV, TSV or text files
           in UTF-8 (with or without a byte-order mark) or Shift-JIS
  check    say what the window would do with each file of a data set
           (run it when a search shows データ異常)
  sample   write a synthetic data set, for trying the search

Run 'tesora-data COMMAND --help' for a command's options.

Options:
  -h, --help    print this help and exit
  --version     print the version and exit

{2})",
     R"(
検索ウィンドウが読むデータセットを作り、調べます。データセットは、ウィンドウを
起動するフォルダーの下のフォルダー（{1}）で、都道府県ごとに 1 つ、CR LF
改行の Shift-JIS のテキスト ファイル 01.dat～47.dat の 47 個からなります。

コマンド:
  import   電話帳のエクスポートからデータセットを作ります: UTF-8（バイト順
           マークの有無は問わない）か Shift-JIS の CSV、TSV、テキストの
           ファイルを読みます
  check    データセットの各ファイルをウィンドウがどう扱うかを示します
           （検索で「データ異常」と出たときに実行してください）
  sample   検索を試すための架空のデータセットを書きます

コマンドのオプションは 'tesora-data COMMAND --help' で表示されます。

オプション:
  -h, --help    このヘルプを表示して終了します
  --version     バージョンを表示して終了します

{2})"},
    {Msg::kDataHelpTextPosix,
     R"(Text:
  Messages, the import's summary and the check's report are in Japanese
  when LC_ALL, LC_MESSAGES or LANG names a Japanese locale (ja_JP.UTF-8),
  and in English otherwise (LANG=C). Written to a file or a pipe they are in
  the locale's encoding (LC_CTYPE; UTF-8 in the C locale), or in the one
  --encoding names (utf-8 or cp932), with LF line ends; a character the
  encoding lacks is written as '?'. check --json writes UTF-8 and English,
  for scripts.
)",
     R"(テキスト:
  メッセージ、インポートの集計、検査の報告は、LC_ALL、LC_MESSAGES、LANG が
  日本語のロケール（ja_JP.UTF-8）を指すときは日本語、それ以外（LANG=C）は
  英語です。ファイルやパイプには、ロケールのエンコーディング（LC_CTYPE。
  C ロケールでは UTF-8）か、--encoding で指定したエンコーディング（utf-8 か
  cp932）で、LF 改行で書きます。そのエンコーディングにない文字は '?' に
  なります。check --json は、スクリプト用に UTF-8 の英語で書きます。
)"},
    {Msg::kDataHelpTextWindows,
     R"(Text:
  Messages, the import's summary and the check's report are in Japanese
  when the Windows display language is Japanese or the system's code page
  is 932, and in English otherwise. The console shows them as they are.
  Written to a file or a pipe (> out.txt, | more) they are in the console's
  code page (932, Shift-JIS, on a Japanese system), or in the one --encoding
  names (utf-8 or cp932), with CR LF line ends; a character the encoding
  lacks is written as '?'. check --json writes UTF-8 and English, for
  scripts.
)",
     R"(テキスト:
  メッセージ、インポートの集計、検査の報告は、Windows の表示言語が日本語か、
  システムのコード ページが 932 のときは日本語、それ以外は英語です。
  コンソールにはそのまま表示されます。ファイルやパイプ（> out.txt、| more）
  には、コンソールのコード ページ（日本語のシステムでは 932、Shift-JIS）か、
  --encoding で指定したエンコーディング（utf-8 か cp932）で、CR LF 改行で
  書きます。そのエンコーディングにない文字は '?' になります。check --json
  は、スクリプト用に UTF-8 の英語で書きます。
)"},
    {Msg::kDataUnknownCommand, "unknown command '{1}' (import, check or sample)",
     "不明なコマンドです: '{1}'（import、check、sample のどれか）"},
    {Msg::kDataNameNoSystemForm,
     "'{1}' holds a character the system's code page cannot represent; use a name without it",
     "'{1}' に、システムのコード ページで表せない文字があります。その文字のない名前を使って"
     "ください"},
    {Msg::kDataBadInputEncoding,
     "--input-encoding: '{1}' is not an encoding of the sources (auto, utf-8 or cp932)",
     "--input-encoding: '{1}' はソースのエンコーディングではありません（auto、utf-8、cp932 の"
     "どれか）"},
    {Msg::kDataBadFormat, "--format: '{1}' is not a form of the sources (auto, csv, tsv or lines)",
     "--format: '{1}' はソースの形式ではありません（auto、csv、tsv、lines のどれか）"},
    {Msg::kDataBadColumns,
     "--columns: '{1}' is not a list of fields (numbers from 1 and ranges, such as 2,5,3-4)",
     "--columns: '{1}' は欄のリストではありません（2,5,3-4 のように、1 からの番号と範囲）"},
    {Msg::kDataBadPrefColumn, "--pref-column: '{1}' is not the number of a field (1, 2, ...)",
     "--pref-column: '{1}' は欄の番号（1、2、…）ではありません"},
    {Msg::kDataBadDefaultPref,
     "--default-pref: no prefecture '{1}' (give a code 1 to 47 or a name such as 東京 or 東京都)",
     "--default-pref: 都道府県 '{1}' はありません（1～47 の番号か、東京、東京都のような名前を"
     "指定してください）"},
    {Msg::kDataBadLineText, "{1}: '{2}' holds a character Shift-JIS (CP932) lacks, or a line break",
     "{1}: '{2}' に、Shift-JIS（CP932）にない文字か改行があります"},
    {Msg::kDataProgress, "[{1}] {2}%  {3} MB/s", "[{1}] {2}%  {3} MB/s"},
    {Msg::kDataRecords, "{1} records", "{1} 件のレコード", "{1} record"},
    {Msg::kDataSources, "{1} sources", "{1} 個のソース", "{1} source"},
    {Msg::kDataLines, "{1} lines", "{1} 行", "{1} line"},
    {Msg::kDataCharacters, "{1} characters", "{1} 文字", "{1} character"},
    {Msg::kDataListSeparator, ", ", "、"},

    // tesora-data import.
    {Msg::kDataImportUsage, "Usage: tesora-data import [options] SOURCE... DATASET\n",
     "使い方: tesora-data import [オプション] SOURCE... DATASET\n"},
    {Msg::kDataImportHelp,
     R"(
Makes the data-set folder DATASET (the window reads the folder {1} below the
folder it starts in) from one or more directory exports: CSV, TSV or
plain-text files, in UTF-8 with or without a byte-order mark, or in
Shift-JIS (code page 932). It holds the 47 files 01.dat ... 47.dat, one per
prefecture, in Shift-JIS with CR LF line ends, as the window reads them.

Every record becomes one line, the sources read in the order given: its
fields joined by the separator (a full-width blank), a line break inside a
quoted field made a blank. Its prefecture is the first full prefecture name
(北海道, 東京都, 京都府, 大阪府 or a name ending in 県) that begins a field
or follows a blank in one (東京都 is never taken for 京都), or the one the
column given with --pref-column names. 〜 and − become ～ and －, as the window
takes them; a record with a character Shift-JIS lacks (an emoji), with bytes
that are not text, of more than 32767 bytes as a line, or without a
prefecture is left out and reported, with its source and line.

The set is built in a new folder beside DATASET and takes its place only when
complete: a failure or a stop (Ctrl+C, a kill) leaves an existing set as it
was. An existing DATASET is replaced only with --replace.

Options:
  --replace          replace an existing DATASET; the old set is kept as
                     DATASET.old (a DATASET.old from before is removed)
  --input-encoding ENC
                     the sources' encoding: utf-8, cp932 (also: sjis,
                     shift_jis) or auto (the default: each source is looked
                     at; a byte-order mark always means UTF-8)
  --format FMT       csv, tsv, lines or auto (the default: .csv and .tsv by
                     their names, else a tab in the first line makes TSV, a
                     comma CSV (not in a .txt), anything else plain lines)
  --header           the first record of each source is a header: skipped
  --no-header        no record is a header (the default skips the first
                     record of a CSV or TSV source when it names no
                     prefecture)
  --columns LIST     the fields to write and their order: numbers from 1,
                     ranges, e.g. 2,5,3-4 (default: every field)
  --pref-column N    take the prefecture from field N: a code 1 to 47, a
                     name (東京 or 東京都) or an address that begins with one
  --default-pref P   file the records without a prefecture under P (a code
                     or a name) instead of leaving them out
  --separator TEXT   what joins the fields (default: the full-width blank)
  --substitute TEXT  put TEXT (e.g. 〓) in place of every character
                     Shift-JIS lacks and of bytes that are not text, instead
                     of leaving the record out
  -q, --quiet        no progress line and no summary
  --encoding ENC     write the summary and the messages to a file or a pipe
                     in ENC: utf-8 or cp932 (by default in the encoding of
                     the locale, or of the console on Windows)
  -h, --help         print this help and exit

A summary follows: the records read, the lines written per prefecture, and
the records left out by reason, with the first few lines of each. On a
terminal a progress line shows while an import takes longer than a moment.

Exit status:
  0  every record was written
  1  the set was written, but some records were left out (see the summary)
  2  bad usage, a source that cannot be read, an existing DATASET without
     --replace, no record to write, or the set could not be written: no set
     was made or changed
)",
     R"(
電話帳をエクスポートした 1 つ以上のファイル（CSV、TSV、テキスト。UTF-8
（バイト順マークの有無は問わない）か Shift-JIS（コード ページ 932））から、
データセットのフォルダー DATASET を作ります（ウィンドウは、起動したフォルダー
の下の {1} を読みます）。中身は、都道府県ごとに 1 つの 47 個のファイル
01.dat～47.dat で、ウィンドウが読むとおり CR LF 改行の Shift-JIS です。

ソースは指定した順に読み、各レコードを 1 行にします: 欄を区切り（全角の空白）
でつなぎ、引用符で囲んだ欄の中の改行は空白にします。都道府県は、欄の先頭か欄
の中の空白の後ろにある最初の都道府県名（北海道、東京都、京都府、大阪府か、県
で終わる名前。東京都を京都と取ることはありません）か、--pref-column で指定
した欄が示すものです。〜 と − は、ウィンドウと同じく ～ と － にします。
Shift-JIS にない文字（絵文字）や文字でないバイトのあるレコード、1 行にすると
32767 バイトを超えるレコード、都道府県のないレコードは書かずに、そのソースと
行を報告します。

セットは DATASET の隣の新しいフォルダーに作り、できあがったときにだけ
DATASET に置きます: 失敗や中止（Ctrl+C、kill）のときは、すでにあるセットは
元のままです。すでにある DATASET は、--replace を付けたときだけ置き換えます。

オプション:
  --replace          すでにある DATASET を置き換えます。前のセットは
                     DATASET.old として残します（前からある DATASET.old は
                     消します）
  --input-encoding ENC
                     ソースのエンコーディング: utf-8、cp932（sjis、
                     shift_jis も可）、auto（既定。ソースごとに調べます。
                     バイト順マークがあればいつも UTF-8）
  --format FMT       csv、tsv、lines、auto（既定。.csv と .tsv は名前で決め、
                     ほかは 1 行目にタブがあれば TSV、コンマがあれば CSV
                     （.txt を除く）、どちらもなければ 1 行 1 件のテキスト）
  --header           各ソースの最初のレコードは見出しとして飛ばします
  --no-header        見出しのレコードはありません（既定では、CSV か TSV の
                     ソースの最初のレコードに都道府県がなければ飛ばします）
  --columns LIST     書く欄とその順: 1 からの番号と範囲。例 2,5,3-4（既定は
                     すべての欄）
  --pref-column N    都道府県を欄 N から取ります: 1～47 の番号、名前（東京 か
                     東京都）、またはそれで始まる住所
  --default-pref P   都道府県のないレコードを、書かない代わりに P（番号か
                     名前）に入れます
  --separator TEXT   欄をつなぐもの（既定は全角の空白）
  --substitute TEXT  Shift-JIS にない文字と文字でないバイトを、レコードを
                     書かない代わりに TEXT（〓 など）に置き換えます
  -q, --quiet        進み具合も集計も表示しません
  --encoding ENC     ファイルやパイプに書く集計とメッセージのエンコーディング:
                     utf-8 か cp932（既定はロケールの、Windows ではコンソール
                     のエンコーディング）
  -h, --help         このヘルプを表示して終了します

最後に集計を表示します: 読んだレコード、都道府県ごとに書いた行、書かなかった
レコードの理由ごとの数と、それぞれ最初の数行です。端末では、少し時間のかかる
インポートの間、進み具合を表示します。

終了ステータス:
  0  すべてのレコードを書いた
  1  セットは書いたが、書かなかったレコードがある（集計を見てください）
  2  使い方の誤り、読めないソース、--replace のない既存の DATASET、書ける
     レコードがない、またはセットを書けなかった（セットは作りも変えもして
     いません）
)"},
    {Msg::kDataImportNeedsSources,
     "no SOURCE and no DATASET given: name the exports to read, then the data set to make, as "
     "in: tesora-data import 電話帳.csv {1}",
     "SOURCE も DATASET もありません: 読むエクスポートと、作るデータセットをこの順に指定して"
     "ください。例: tesora-data import 電話帳.csv {1}"},
    {Msg::kDataImportNeedsDataSet,
     "no DATASET given: the last argument is the data-set folder to make, such as {1}",
     "DATASET がありません: 最後の引数に、作るデータセットのフォルダー（{1} など）を指定して"
     "ください"},
    {Msg::kDataNotADataSetName,
     "'{1}' names no folder to make: give the data set's name, such as {2}",
     "'{1}' は作るフォルダーの名前になりません: {2} のようなデータセットの名前を指定して"
     "ください"},
    {Msg::kDataCannotLookAt, "cannot look at '{1}': {2}", "'{1}' を調べられません: {2}"},
    {Msg::kDataSetExists, "'{1}' exists: give --replace to replace it (the old set is kept as {2})",
     "'{1}' はすでにあります: 置き換えるには --replace を付けてください（前のセットは {2} "
     "として残ります）"},
    {Msg::kDataSetIsLink, "'{1}' is a symbolic link: give the folder it leads to",
     "'{1}' はシンボリック リンクです: リンク先のフォルダーを指定してください"},
    {Msg::kDataSetIsNoFolder,
     "'{1}' exists and is not a folder: it is not replaced; give another name",
     "'{1}' はフォルダーではないものとしてすでにあります: 置き換えはしないので、別の名前を"
     "指定してください"},
    {Msg::kDataKeptIsNoFolder,
     "'{1}' exists and is not a folder: move it away to keep the old set there",
     "'{1}' がフォルダーではないものとしてあります: 前のセットをそこに残せるよう、ほかへ"
     "移してください"},
    {Msg::kDataCannotRead, "cannot read '{1}': {2}", "'{1}' を読めません: {2}"},
    {Msg::kDataUtf16Source,
     "'{1}' is UTF-16 text: save it as UTF-8 (in a spreadsheet: CSV UTF-8) or as Shift-JIS",
     "'{1}' は UTF-16 のテキストです: UTF-8（表計算ソフトでは CSV UTF-8）か Shift-JIS で"
     "保存し直してください"},
    {Msg::kDataCannotBuild, "cannot write the data set '{1}': {2} (nothing was changed)",
     "データセット '{1}' を書けません: {2}（何も変えていません）"},
    {Msg::kDataCannotPlace,
     "cannot put the data set in place as '{1}': {2}; nothing was changed: when a search "
     "is reading the set, run the import again once it has ended",
     "データセットを '{1}' に置けません: {2}。何も変えていません。検索がセットを読んで"
     "いるときは、終わってからもう一度インポートしてください"},
    {Msg::kDataPlacedNotDurable,
     "the data set is in place as '{1}', but could not be made sure to outlast a power cut: {2}",
     "データセットは '{1}' に置きましたが、停電でも失われないことを確かめられませんでした: "
     "{2}"},
    {Msg::kDataStopped, "stopped; '{1}' is as it was", "中止しました。'{1}' は元のままです"},
    {Msg::kDataNothingToWrite,
     "no record could be written: '{1}' was not made or changed (the summary says why)",
     "書けるレコードがありません: '{1}' は作りも変えもしていません（理由は集計のとおり"
     "です）"},
    {Msg::kDataQuietLeftOut, "{1} records were left out; run without --quiet to see which and why",
     "{1} 件のレコードを書きませんでした。どれをなぜ書かなかったかは、--quiet を付けずに"
     "実行すると表示されます",
     "{1} record was left out; run without --quiet to see which and why"},
    {Msg::kDataDetailNotUtf8, "byte {1} is not UTF-8", "バイト {1} は UTF-8 ではありません"},
    {Msg::kDataDetailNotSjis, "bytes {1}", "バイト {1}"},
    {Msg::kDataDetailFieldTooLong, "a field of more than {1} bytes", "{1} バイトを超える欄"},
    {Msg::kDataDetailLineBytes, "{1} bytes", "{1} バイト"},
    {Msg::kDataSummaryRead, "Read {1} from {2}:", "{2}から {1}を読みました:"},
    {Msg::kDataEncodingUtf8Bom, "UTF-8 with byte-order mark", "UTF-8（バイト順マーク付き）"},
    {Msg::kDataEncodingCp932, "Shift-JIS (CP932)", "Shift-JIS（CP932）"},
    {Msg::kDataFormatLines, "plain lines", "1 行 1 件のテキスト"},
    {Msg::kDataFormatNone, "no records", "レコードなし"},
    {Msg::kDataSourceHeader, "the first line taken for a header",
     "1 行目は見出しとして飛ばしました"},
    {Msg::kDataSourceEmpty, "{1} empty lines passed over", "空行 {1} 行は飛ばしました",
     "{1} empty line passed over"},
    {Msg::kDataSummaryWrote, "Wrote {1} into {2}:", "{2} に {1}を書きました:"},
    {Msg::kDataSummaryWroteReplacing,
     "Wrote {1} into {2}, in place of the set before, now kept as {3}:",
     "{2} に {1}を書きました（前のセットは {3} に残しました）:"},
    {Msg::kDataSummaryOlderRemoved, "The older kept set was removed to make room for it.",
     "そのために、前から残してあったセットは消しました。"},
    {Msg::kDataSummaryLeftOut, "Left out {1}:", "{1}を書きませんでした:"},
    {Msg::kDataSummaryReason, "{1}: {2}", "{1}: {2} 件"},
    {Msg::kDataLeftOutNoPrefecture, "no prefecture", "都道府県がない"},
    {Msg::kDataLeftOutUnmappable, "a character Shift-JIS (CP932) lacks",
     "Shift-JIS（CP932）にない文字がある"},
    {Msg::kDataLeftOutNotText, "bytes that are not text in the source's encoding",
     "ソースのエンコーディングで文字でないバイトがある"},
    {Msg::kDataLeftOutTooLong, "longer than 32767 bytes as a line",
     "1 行にすると 32767 バイトを超える"},
    {Msg::kDataLeftOutUnclosedQuote, "a quote that is never closed", "引用符が閉じていない"},
    {Msg::kDataSummaryPrefHint,
     "(--pref-column names the field with the prefecture; --default-pref files such records "
     "under one)",
     "（--pref-column で都道府県のある欄を指定するか、--default-pref でこのようなレコードを"
     "入れる都道府県を指定できます）"},
    {Msg::kDataSummaryDefaulted, "{1} without a prefecture filed under {2}.",
     "都道府県のない {1}を{2}に入れました。"},
    {Msg::kDataSummarySubstituted, "{1} replaced by {2}.", "{1}を {2} に置き換えました。"},
    {Msg::kDataSummaryLeftover,
     "Note: {1} was left by an import that did not end; remove it when no import is running.",
     "注意: {1} は、終わらなかったインポートが残したものです。インポートを実行していないとき"
     "に消してください。"},
    {Msg::kDataSummaryWindowFolder,
     "Note: the window reads the folder named {1} in the folder it starts in; give the set that "
     "name there to search it.",
     "注意: ウィンドウが読むのは、起動したフォルダーの中の {1} という名前のフォルダーです。"
     "検索するには、セットをその名前でそこに置いてください。"},

    // tesora-data check.
    {Msg::kDataCheckUsage, "Usage: tesora-data check [--json] [--encoding ENC] [DIR]\n",
     "使い方: tesora-data check [--json] [--encoding ENC] [DIR]\n"},
    {Msg::kDataCheckHelp,
     R"(
Reads the 47 files of the data set in DIR as the search window reads them
and says, for each, what the window would do with it. Without DIR: the data
set the window reads when it starts in the current folder, the folder {1}
in it.

  fails  every search of the prefecture stops with データ異常: the file is
         missing, is not a regular file, cannot be opened (no right to read
         it, locked) or read, or holds a line of more than 32767 bytes;
  warns  the file is searched, but its lines are not what they look like:
         line feeds (LF) that end no line (a file with LF line ends reads as
         one line), NUL bytes (dropped), a 0x1A before the file's end,
         bytes that are not Shift-JIS, lines of UTF-8 text;
  ok     searched as it should be; worth a note: lines ended by CR alone, a
         name in other letter case (13.DAT).

Lines are numbered as the window reads them, from 1. The name shown is the
one the window looks for (NN.dat; a file whose name differs only in letter
case is read when there is none of that name).

  --json          the same as one JSON object (UTF-8, and in English
                  whatever the language of the messages), for scripts
  --encoding ENC  write the report to a file or a pipe in ENC: utf-8 or
                  cp932 (by default in the encoding of the locale, or of
                  the console on Windows)
  -h, --help      print this help and exit

Exit status: 0 every file is searched cleanly, 1 a file fails or warns (or
there is no data set), 2 bad usage.
)",
     R"(
DIR のデータセットの 47 個のファイルを、検索ウィンドウと同じように読み、
それぞれをウィンドウがどう扱うかを示します。DIR がなければ、カレント
フォルダーで起動したウィンドウが読むデータセット、つまりその中のフォルダー
{1} を調べます。

  異常  その都道府県の検索はいつも「データ異常」で止まります: ファイルが
        ない、通常のファイルでない、開けない（読む権限がない、ロックされて
        いる）、読めない、または 32767 バイトを超える行がある
  注意  検索はされますが、行が見かけどおりではありません: 行の終わりに
        ならない LF（LF 改行のファイルは 1 行として読まれます）、NUL バイト
        （読み飛ばされます）、ファイルの終わりより前の 0x1A、Shift-JIS で
        ないバイト、UTF-8 のテキストの行
  正常  正しく検索されます。CR だけの改行や、大文字と小文字の違う名前
        （13.DAT）は、注記として示します

行は、ウィンドウが読むとおり 1 から数えます。示す名前は、ウィンドウが探す名前
（NN.dat）です。その名前のファイルがないときは、大文字と小文字だけが違う名前の
ファイルを読みます。

  --json          同じ内容を、スクリプト用に 1 つの JSON オブジェクトで
                  書きます（UTF-8。メッセージの言語によらず英語）
  --encoding ENC  ファイルやパイプに書く報告のエンコーディング: utf-8 か
                  cp932（既定はロケールの、Windows ではコンソールの
                  エンコーディング）
  -h, --help      このヘルプを表示して終了します

終了ステータス: 0 すべてのファイルが正しく検索される、1 異常か注意のある
ファイルがある（またはデータセットがない）、2 使い方の誤り。
)"},
    {Msg::kDataCheckOneFolder, "more than one folder given: check one data set at a time",
     "フォルダーが 2 つ以上あります: 一度に調べるデータセットは 1 つです"},
    {Msg::kDataCheckNoFolder,
     "Data set {1}: there is no such folder; every search shows データ異常.",
     "データセット {1}: そのフォルダーはありません。どの検索も「データ異常」になります。"},
    {Msg::kDataCheckMakeIt, "Make the set with: {1}", "データセットは次のコマンドで作れます: {1}"},
    {Msg::kDataCheckClean, "Data set {1}: {2} of 47 files are searched cleanly.",
     "データセット {1}: 47 個のファイルのうち {2} 個は正しく検索されます。"},
    {Msg::kDataCheckFails, "Data set {1}: {2} of 47 files are searched cleanly, {3} fail.",
     "データセット {1}: 47 個のファイルのうち {2} 個は正しく検索されます（異常 {3} 個）。"},
    {Msg::kDataCheckWarns, "Data set {1}: {2} of 47 files are searched cleanly, {3} warn.",
     "データセット {1}: 47 個のファイルのうち {2} 個は正しく検索されます（注意 {3} 個）。"},
    {Msg::kDataCheckFailsWarns,
     "Data set {1}: {2} of 47 files are searched cleanly, {3} fail, {4} warn.",
     "データセット {1}: 47 個のファイルのうち {2} 個は正しく検索されます（異常 {3} 個、"
     "注意 {4} 個）。"},
    {Msg::kDataSeverityOk, "ok", "正常"},
    {Msg::kDataSeverityWarns, "warns", "注意"},
    {Msg::kDataSeverityFails, "fails", "異常"},
    {Msg::kDataLineList, "lines {1}", "{1} 行目", "line {1}"},
    {Msg::kDataFindingMissing,
     "missing: every search of this prefecture stops with データ異常; a data set needs all 47 "
     "files (tesora-data import writes them all)",
     "ありません: この都道府県の検索はいつも「データ異常」で止まります。データセットには "
     "47 個のファイルがすべて必要です（tesora-data import はすべて書きます）"},
    {Msg::kDataFindingGone,
     "missing ({1}): every search of this prefecture stops with データ異常; a data set needs "
     "all 47 files (tesora-data import writes them all)",
     "ありません（{1}）: この都道府県の検索はいつも「データ異常」で止まります。データセット"
     "には 47 個のファイルがすべて必要です（tesora-data import はすべて書きます）"},
    {Msg::kDataFindingNotRegular,
     "not a regular file (a folder, a device or a pipe): every search of this prefecture stops "
     "with データ異常; put the data file in its place",
     "通常のファイルではありません（フォルダー、デバイス、パイプ）: この都道府県の検索は"
     "いつも「データ異常」で止まります。代わりにデータファイルを置いてください"},
    {Msg::kDataFindingUnreadable,
     "cannot be opened: {1}; no right to read it, or another program holds it locked: every "
     "search of this prefecture stops with データ異常; give the right to read it, or end the "
     "program that holds it",
     "開けません: {1}。読む権限がないか、ほかのプログラムがロックしています: この都道府県の"
     "検索はいつも「データ異常」で止まります。読む権限を与えるか、ロックしているプログラムを"
     "終えてください"},
    {Msg::kDataFindingReadFailed, "cannot be read: {1}: the search stops there with データ異常",
     "読めません: {1}: 検索はそこで「データ異常」で止まります"},
    {Msg::kDataFindingLongLine,
     "{1} lines hold more than the 32767 bytes a line may have ({2}; the longest {3} bytes): "
     "the search stops at the first with データ異常; shorten them, or make the set with "
     "tesora-data import, which leaves such lines out and names them",
     "{1} 行が、1 行に許される 32767 バイトを超えています（{2}。最長 {3} バイト）: 検索は"
     "最初のその行で「データ異常」で止まります。行を短くするか、そのような行を書かずに"
     "知らせる tesora-data import でセットを作ってください",
     "{1} line holds more than the 32767 bytes a line may have ({2}; the longest {3} bytes): "
     "the search stops at the first with データ異常; shorten it, or make the set with "
     "tesora-data import, which leaves such lines out and names them"},
    {Msg::kDataFindingLfLineEnds,
     "its {1} line ends are line feeds (LF) alone, which end no line here: the window reads "
     "the whole file as one line; make the set anew from its source with {2}, which reads LF "
     "line ends",
     "改行 {1} 個がどれも LF だけで、ここでは行の終わりになりません: ウィンドウはファイル全体"
     "を 1 行として読みます。LF 改行を読める次のコマンドで、元のデータからセットを作り直して"
     "ください: {2}",
     "its {1} line end is a line feed (LF) alone, which ends no line here: the window reads "
     "the whole file as one line; make the set anew from its source with {2}, which reads LF "
     "line ends"},
    {Msg::kDataFindingLoneLf,
     "{1} lines hold a line feed (LF) that does not end them ({2}): the window lists each "
     "with what follows the LF",
     "{1} 行に、行の終わりにならない LF があります（{2}）: ウィンドウは LF の後ろも同じ行と"
     "して表示します",
     "{1} line holds a line feed (LF) that does not end it ({2}): the window lists the line "
     "with what follows the LF"},
    {Msg::kDataFindingNul, "{1} lines hold NUL bytes ({2}), which the window drops",
     "{1} 行に NUL バイトがあります（{2}）。ウィンドウはそれを読み飛ばします",
     "{1} line holds NUL bytes ({2}), which the window drops"},
    {Msg::kDataFindingEndMark,
     "{1} lines hold the end mark 0x1A before the file's end ({2}), which the window keeps as "
     "a character",
     "{1} 行に、ファイルの終わりより前に終わりの印 0x1A があります（{2}）。ウィンドウはそれを"
     "文字として扱います",
     "{1} line holds the end mark 0x1A before the file's end ({2}), which the window keeps as "
     "a character"},
    {Msg::kDataFindingNotSjis,
     "{1} lines hold bytes that are not Shift-JIS ({2}; the first {3}): the window shows them "
     "as other characters",
     "{1} 行に Shift-JIS ではないバイトがあります（{2}。最初は {3}）: ウィンドウには別の文字"
     "として表示されます",
     "{1} line holds bytes that are not Shift-JIS ({2}; the first {3}): the window shows them "
     "as other characters"},
    {Msg::kDataFindingUtf8,
     "{1} lines look like UTF-8 text ({2}): the window shows such lines garbled, and words "
     "typed into it do not match them; convert the source with {3}",
     "{1} 行が UTF-8 のテキストのようです（{2}）: ウィンドウでは文字化けし、入力した語とも"
     "一致しません。次のコマンドで元のデータを変換してください: {3}",
     "{1} line looks like UTF-8 text ({2}): the window shows such lines garbled, and words "
     "typed into it do not match them; convert the source with {3}"},
    {Msg::kDataFindingUtf8Bom,
     "begins with a UTF-8 byte-order mark: the file is UTF-8, not Shift-JIS",
     "UTF-8 のバイト順マークで始まります: このファイルは Shift-JIS ではなく UTF-8 です"},
    {Msg::kDataFindingUtf16Bom,
     "begins with a UTF-16 byte-order mark: the file is UTF-16, not Shift-JIS",
     "UTF-16 のバイト順マークで始まります: このファイルは Shift-JIS ではなく UTF-16 です"},
    {Msg::kDataFindingLoneCr,
     "{1} lines end in a carriage return (CR) alone, which ends a line here as CR LF does",
     "{1} 行が CR だけで終わっています。ここでは CR LF と同じく行の終わりになります",
     "{1} line ends in a carriage return (CR) alone, which ends a line here as CR LF does"},
    {Msg::kDataFindingOtherCase, "read as {1}, the name in other letter case",
     "大文字と小文字の違う名前 {1} として読みます"},
};
// Text and CountText turn an id straight into an index, without a search or a bounds check, so
// each id below kCount needs its entry. A forgotten entry would shift the ones after it by one
// place and leave the last id pointing past the end; this check stops the build instead. Equal
// sizes do not prove equal order: two swapped entries still compile, and each id then shows the
// other's text. Insert a new entry at the same place in the table as its id has in Msg.
static_assert(std::size(kTable) == static_cast<size_t>(Msg::kCount), "one entry for every message");
// The search's help names its limit three times in each language.
constexpr const MessageEntry& kSearchHelpEntry = kTable[static_cast<size_t>(Msg::kSearchHelp)];
// The help texts write the limit out as digits, so they cannot follow kMaxHits by themselves. Both
// counts are taken at compile time: a new value of kMaxHits, or a translation that drops a
// mention, stops the build until the texts agree again. The mentions are in the introduction,
// under --count and under exit status 0. Whoever adds or removes a mention changes both languages
// and the 3 here together.
static_assert(NumberMentions(kSearchHelpEntry.english, kMaxHits) == 3 &&
              NumberMentions(kSearchHelpEntry.japanese, kMaxHits) == 3);

// The language for every lookup that is not given one. It is atomic because threads may ask for
// texts while another sets it, and a plain variable would make that a data race. English is the
// start value, so code that never sets a language, such as the --from-settings tests with their
// \"no search word\" and \"not found (63)\", gets the English wording whatever the locale of the
// machine.
std::atomic<UserLanguage> g_language{UserLanguage::kEnglish};

// Gives the id of the wording rather than the wording itself, so the language is still chosen in
// one place, by Text. It reads no state and is the only link between Reason and the kReason
// messages: a new Reason needs an id in Msg, an entry at the matching place in the table and a
// case here.
constexpr Msg ReasonMessage(Reason r) {
  // There is no default label on purpose of the check it allows: with one, a compiler that warns
  // about enumerators left out of a switch would stay silent when Reason grows. Each case returns
  // at once, so none falls through into the next.
  switch (r) {
    // Success has a wording as well (\"no failure\"), so StatusText gives a sensible text for a
    // Status that holds no failure and its callers need not test for that first.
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
  // Reached only when r holds a value that no case names, which a cast can produce. Such a value
  // gets the general wording \"operating system refused\", and the function still returns a valid
  // id, so the table lookup that follows stays within bounds. StatusText prints the error number
  // beside it, which keeps the failure identifiable.
  return Msg::kReasonSystem;
}

}  // namespace

// Gives a view of the whole table for code that has to walk through all messages instead of
// looking up one. Position i holds the entry of the id with value i, with both languages and the
// singular form where there is one, and with the placeholders still unfilled. The language setting
// plays no part here.
std::span<const MessageEntry> MessageTable() {
  // The array becomes a span without copying. The table has static storage, so the span and the
  // entries it leads to stay valid until the program ends; they are constant and can be read from
  // several threads at once.
  return kTable;
}

// Changes the language for the whole process, not just for the calling thread. It works on later
// lookups only: a view or string fetched before keeps its language. That is why tesora-search
// calls it before it opens its streams and runs the search, so that even a complaint about bad
// usage comes out in the user's language. A second call simply replaces the first choice.
void SetMessageLanguage(UserLanguage language) {
  g_language.store(language);
}

// Every overload without a language parameter reads the setting through here, once per call. Code
// that builds one message from several pieces while the language might change can read it once and
// hand the value to the overloads that take a language; otherwise the pieces could come out in
// different languages.
UserLanguage MessageLanguage() {
  return g_language.load();
}

// The usual lookup, in the current language. The result is the raw wording with its placeholders:
// for kUnknownOption in English it is \"unknown option '{1}'\", and Format has to put in the
// option's name. Use it directly only for messages without placeholders, such as the usage texts.
std::string_view Text(Msg id) {
  return Text(id, MessageLanguage());
}

// The lookup that the other functions rest on. It does not touch the process-wide setting, so a
// caller can ask for a fixed language, for example English for output that must not vary with the
// user's language. The view it returns refers to the constant text of the table; the caller
// neither owns nor frees it, and may keep it.
std::string_view Text(Msg id, UserLanguage language) {
  // The id must name a message. kCount is one past the last entry, and neither it nor a number
  // cast to Msg that lies beyond it may be passed, since the index is used as it is. Taking a
  // reference avoids copying the entry.
  const MessageEntry& entry = kTable[static_cast<size_t>(id)];
  // Only Japanese is tested for, so English also serves any other value. A third language would
  // need its own field in MessageEntry, a text in each entry and a branch here, as well as a
  // decision about the singular form in CountText.
  return language == UserLanguage::kJapanese ? entry.japanese : entry.english;
}

// The counting lookup in the current language. It only chooses between wordings and does not write
// the number: the caller still passes the text through Format with the count, usually as its first
// argument. For example, kDataRecords with 1200 gives \"{1} records\", and Format with
// CountDigits(1200) makes \"1,200 records\" of it.
std::string_view CountText(Msg id, uint64_t count) {
  return CountText(id, count, MessageLanguage());
}

// Chooses the wording that agrees with a number. Most entries have no separate singular, and for
// them this gives exactly what Text gives, so it can be called for a message that gains or loses
// its singular form later. The same count should be given here and to Format, or the noun and the
// number will disagree.
std::string_view CountText(Msg id, uint64_t count, UserLanguage language) {
  const MessageEntry& entry = kTable[static_cast<size_t>(id)];
  // All three conditions must hold. With kDataLines, 1 in English gives \"{1} line\", while 0 and
  // 2 give \"{1} lines\"; 1 in Japanese gives \"{1} 行\", whose wording does not change with the
  // number. The test for an empty text matters for entries such as kDataSummaryReason that define
  // no singular: without it, a count of 1 would print nothing at all.
  if (language == UserLanguage::kEnglish && count == 1 && !entry.english_one.empty()) {
    // The singular text keeps the same placeholder numbers as the plural one, so the caller fills
    // both with the same arguments. Keep that so when editing an entry: kDataFindingLongLine, for
    // instance, uses {1}, {2} and {3} for the same things in both forms.
    return entry.english_one;
  }
  // Covers zero, larger counts, Japanese and entries without a singular. The language goes along
  // explicitly; the overload without it would read the process-wide setting and could answer in
  // another language than the one asked for.
  return Text(id, language);
}

// Writes a count with a comma between groups of three digits, the same way in both languages and
// independent of the system's locale. It is meant for numbers people read; text that a program
// will parse as a number wants plain digits. The whole range of uint64_t works, up to
// 18,446,744,073,709,551,615, because the grouping is done on text and not by arithmetic.
std::string CountDigits(uint64_t n) {
  // to_string gives no sign and no leading zeros for an unsigned value, so the number of
  // characters is exactly the number of digits, which the grouping below relies on. Zero gives the
  // single digit \"0\", never an empty string.
  const std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // Here digits.size() - i is the number of digits still to be written, and a comma belongs
    // wherever that is a multiple of three. For 1234567 this happens at i = 1 (six left) and i = 4
    // (three left), which gives 1,234,567. The test i > 0 is for lengths that are themselves
    // multiples of three: without it 123456 would come out as ,123,456.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// Replaces {1} to {9} by the arguments with those numbers, in one pass from left to right. Numbers
// rather than plain order let each language place the arguments where its grammar wants them:
// kMkdataDone begins with {1} bytes in English but with the folder, {3}, in Japanese. A
// placeholder may occur more than once or not at all, so an argument that a text does not mention
// is simply unused.
std::string Format(std::string_view text, std::initializer_list<std::string_view> args) {
  std::string out;
  // The length of the text is only a first estimate that saves small reallocations; the string
  // grows further when the arguments are longer than the placeholders they replace.
  out.reserve(text.size());
  // The scan goes byte by byte, although the texts hold Japanese. In UTF-8 every byte of a
  // multi-byte character is 0x80 or higher, so none can be mistaken for a brace or a digit. In
  // Shift-JIS the second byte of a character can equal '{', so texts should be filled in first and
  // converted to that encoding afterwards.
  for (size_t i = 0; i < text.size(); ++i) {
    // A placeholder is exactly three bytes: a brace, one digit from 1 to 9 and a closing brace.
    // The length test comes before the two bytes after the brace are read, so a '{' near the end
    // of the text is never followed past it; for \"{1}\" alone, i = 0 and 0 + 2 < 3 just holds.
    // Anything else, such as {0}, {10} or {}, is ordinary text and is copied as it stands.
    if (text[i] == '{' && i + 2 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9' &&
        text[i + 2] == '}') {
      // Placeholders count from 1 and the argument list from 0, so {1} gives n = 0 and {9} gives n
      // = 8. The condition above has already limited the digit to that range, so the subtraction
      // cannot go below zero before the cast.
      const size_t n = static_cast<size_t>(text[i + 1] - '1');
      // A placeholder with no argument vanishes from the output: \"{1}: {2}\" with the single
      // argument \"a\" becomes \"a: \". When an entry gains a placeholder, every call that uses
      // the message must therefore pass the extra argument, since nothing reports its absence. The
      // element is reached through begin() because initializer_list has no index operator.
      if (n < args.size()) out += args.begin()[n];
      // Together with the ++i of the loop this moves past all three bytes of the placeholder. Only
      // the text is scanned, never the argument just appended, so an argument that itself contains
      // \"{2}\", perhaps a word typed by the user, appears in the message unchanged and is not
      // expanded again.
      i += 2;
      continue;
    }
    // Also takes a brace that opens no placeholder, after which the scan goes on with the very
    // next byte. In \"{{1}\" the first brace is therefore copied and the {1} behind it is still
    // replaced.
    out += text[i];
  }
  // The result is a string of its own and refers to neither the text nor the arguments. Views of
  // temporary strings may thus be passed as arguments: they need to live only until the call
  // returns, which temporaries written in the call itself do.
  return out;
}

// The one-step form for most messages: look up the wording in the current language, then fill it
// in. It goes through Text and so always uses the plural or only form of an entry. For a message
// with an English singular, call Format on the result of CountText instead; for a fixed language,
// call it on the result of Text with that language.
std::string Format(Msg id, std::initializer_list<std::string_view> args) {
  return Format(Text(id), args);
}

// Describes a Status in one line: the path if there is one, the reason in words, the error number
// in parentheses and, when the system gave an error of its own, its text after a colon. A missing
// settings file, for instance, ends in \"missing.ini: not found (63)\" in English. The result has
// no line end and no program name, so it can stand alone or fill a placeholder such as {2} in
// \"cannot create {1}: {2}\".
std::string StatusText(const Status& status) {
  // The current language is read here and again by each Format call below, so one message is in
  // one language only as long as the setting does not change in between. Setting it once at the
  // start of the program, before other threads run, keeps it so.
  const std::string_view reason = Text(ReasonMessage(status.reason()));
  // Kept in a named string because the calls below take views of it. It is written in plain digits
  // without grouping: it is a code to recognise, the same in every language, and not an amount.
  const std::string number = std::to_string(status.error_number());
  // The two wordings number their arguments differently: without a path the reason is {1} and the
  // number {2}, with one they move up to {2} and {3}. Each list must match its own entry, so they
  // cannot be merged by passing an empty path first, which would also leave a stray \": \" at the
  // start of the message.
  std::string text = status.path().empty() ? Format(Msg::kStatusWithoutPath, {reason, number})
                                           : Format(Msg::kStatusWithPath,
                                                    {SystemText(status.path()), reason, number});
  // Zero means that no error of the operating system goes with this status, for example when a
  // line was too long or a value was invalid. Asking for the system's text all the same would add
  // words about an error that did not occur.
  if (status.os_errno() != 0) {
    // Wraps the message built so far: it becomes {1} and the system's text {2}, giving \"path:
    // reason (number): system text\". The variable can be argument and target at once because
    // Format builds its result in a separate string, and the assignment happens only after that
    // string is complete.
    text = Format(Msg::kStatusDetail, {text, SystemErrorText(status.os_errno())});
  }
  return text;
}

}  // namespace tesora
