#include "search/chunk_merge.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/text_file.h"
#include "search/reference_lines.h"

namespace tesora {

ChunkMerge::ChunkMerge(MergedScan* scan, ReadableFile* file, uint64_t size, const std::string* path,
                       int code, const std::vector<uint64_t>* starts)
    : scan_(scan),
      file_(file),
      size_(size),
      path_(path),
      code_(code),
      starts_(starts),
      chunks_(starts->size() - 1),
      results_(chunks_),
      ready_(chunks_, 0) {}

bool ChunkMerge::Take(size_t i, ChunkResult result, const std::atomic<bool>& stop) {
  if (ready_[i]) return false;  // the other copy
  results_[i] = std::move(result);
  ready_[i] = 1;
  MergeReady(stop);
  return true;
}

void ChunkMerge::MergeReady(const std::atomic<bool>& stop) {
  size_t merged = merged_.load();
  while (!stopped_ && !stop.load() && merged < chunks_ && ready_[merged]) {
    ChunkResult& r = results_[merged];
    if (r.kind != ChunkResult::Kind::kDone) {
      fallback_ = true;
      stopped_ = true;
      break;
    }
    if (open_ && !JoinLead(r)) {
      stopped_ = true;
      break;
    }
    if (!open_ && !MergeLines(&r)) {
      stopped_ = true;
      break;
    }
    r = ChunkResult();  // frees its lines
    merged_.store(++merged);
  }
  scan_->merged_hits.store(scan_->hits, std::memory_order_relaxed);
  ShowHits(scan_->progress, scan_->hits);
  // The bytes read: those of the files before and of the merged chunks.
  if (scan_->progress != nullptr) {
    scan_->progress->bytes_read.store(scan_->read_before + (*starts_)[merged],
                                      std::memory_order_relaxed);
  }
}

bool ChunkMerge::JoinLead(const ChunkResult& r) {
  // The part of the open line that lies in chunk r: the line ends there, or
  // goes on. False when the file's search ends with it.
  const ChunkLead& lead = r.lead;
  const size_t have = open_content_.size();
  if (have + lead.content.size() > kMaxLineBytes) {
    // Too long: the line reader reads up to the block that holds the byte
    // too many.
    const uint64_t touch = lead.BlockOf(kMaxLineBytes + 1 - have);
    if (touch >= r.validated_end && !BlocksReadable(r.validated_end, touch)) {
      fallback_ = true;
    } else {
      scan_->failure = Status::Error(Reason::kLineTooLong, *path_);
    }
    return false;
  }
  open_content_ += lead.content;
  if (!lead.ends) return true;
  open_ = false;
  if (PlanMatches(*scan_->plan, open_content_)) {
    const bool last = scan_->request->limit - scan_->hits == 1;
    if (last && lead.touch >= r.validated_end && !BlocksReadable(r.validated_end, lead.touch)) {
      fallback_ = true;
      return false;
    }
    if (scan_->lines) scan_->sink->OnLine(open_content_, code_);
    ++scan_->hits;
    if (last) return false;
  }
  open_content_.clear();
  resume_ = lead.next;
  return true;
}

bool ChunkMerge::MergeLines(ChunkResult* chunk) {
  // The chunk's own lines. False when the file's search ends in it.
  ChunkResult& r = *chunk;
  const int64_t room = scan_->request->limit - scan_->hits;
  if (r.hits >= room) {
    // The limit is reached inside this chunk, at hit number `room`.
    const ChunkHit& last = r.hit_marks[static_cast<size_t>(room - 1)];
    if (last.touch >= r.validated_end && !BlocksReadable(r.validated_end, last.touch)) {
      fallback_ = true;
    } else {
      Report(r, room);
    }
    return false;
  }
  if (r.too_long && r.too_long_touch >= r.validated_end &&
      !BlocksReadable(r.validated_end, r.too_long_touch)) {
    fallback_ = true;
    return false;
  }
  Report(r, r.hits);
  if (r.too_long) {
    scan_->failure = Status::Error(Reason::kLineTooLong, *path_);
    return false;
  }
  if (r.open) {
    open_ = true;
    resume_ = r.open_start;
    open_content_ = std::move(r.open_content);
  } else if (r.has_lines) {
    resume_ = r.next_line;
  }
  return true;
}

void ChunkMerge::Report(const ChunkResult& r, int64_t n) {
  // The first `n` hits of a merged chunk.
  if (scan_->lines) {
    const std::string_view bytes = r.lines;
    size_t begin = 0;
    for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
      const size_t end = r.hit_marks[i].end;
      scan_->sink->OnLine(bytes.substr(begin, end - begin), code_);
      begin = end;
    }
  }
  scan_->hits += n;
}

bool ChunkMerge::BlocksReadable(uint64_t from, uint64_t touch) {
  // Whether the line reader reads the blocks from `from` up to the one that
  // holds `touch` without a failure: reads them.
  const uint64_t to = std::min(size_, (touch / kBlockBytes + 1) * kBlockBytes);
  scratch_.resize(2 * kBlockBytes);
  while (from < to) {
    size_t got = 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(to - from, scratch_.size()));
    Status s = file_->ReadAt(from, scratch_.data(), n, &got);
    if (!s.ok() || got == 0) return false;
    from += got;
  }
  return true;
}

Status ChunkMerge::Finish() {
  // A line still open after the last chunk can only come of a file that
  // changed meanwhile: the line reader settles it too.
  if (open_ && merged() == chunks_) fallback_ = true;
  if (!fallback_) return scan_->failure;
  // The line reader goes on from the first line the merge has not decided.
  // Every block before it was read without a failure, so that it meets the
  // failure (or the end) where the simple scan would; and the lines reported
  // so far stay what they are even if the file changed meanwhile.
  LineReader reader(file_, size_, *path_, resume_);
  const ScanRequest& request = *scan_->request;
  return ReferenceLines([&](bool* end) { return reader.AtEnd(end); },
                        [&](std::string* line) { return reader.ReadLine(line); }, request.words,
                        request.limit, &scan_->hits,
                        [&](std::string_view line) {
                          if (scan_->lines) scan_->sink->OnLine(line, code_);
                          ShowHits(scan_->progress, scan_->hits);
                        });
}

}  // namespace tesora
