#include "fulltext/TextHandOff.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace kestrel {

namespace {

using platform::Handle;

// The bytes the next value repeats of the last one, `tail` being its end.
int overlapLength(const char *tail, int tailLength, int limit, ValueCut cut) {
  if (cut != ValueCut::utf16) return repeatedLength(tail, tailLength, limit);
  int n = std::min(valueOverlap(limit), tailLength) & ~1;
  unsigned char high = n > 0 ? static_cast<unsigned char>(tail[tailLength - n]) : 0;
  if (high >= 0xDC && high <= 0xDF) n -= 2;  // the second half of a surrogate pair
  return n;
}

}  // namespace

int fittingLength(const char *bytes, int length, ValueCut cut, int room) {
  if (length <= room) return length;
  if (room <= 0) return 0;
  switch (cut) {
    case ValueCut::utf8: {
      // Back up to the lead byte of a character that would not fit whole;
      // more than three bytes that continue a character are not UTF-8.
      int n = room;
      while (n > 0 && room - n < 3 && continuesCharacter(bytes[n])) --n;
      return continuesCharacter(bytes[n]) ? room : n;
    }
    case ValueCut::utf16: {
      int n = room & ~1;  // whole big-endian code units
      unsigned char high = n >= 2 ? static_cast<unsigned char>(bytes[n - 2]) : 0;
      if (high >= 0xD8 && high <= 0xDB) n -= 2;  // keep a surrogate pair together
      return n;
    }
    case ValueCut::bytes:
    default:
      return room;
  }
}

bool TextHandOff::open(platform::ThreadFunction producer, void *parameter, const Creation &creation) {
  auto newSemaphore = [&creation]() {
    return creation.createSemaphore ? creation.createSemaphore(0, 1) : platform::createSemaphore(0, 1);
  };
  close();
  Handle consumer = newSemaphore();
  Handle requests = consumer ? newSemaphore() : nullptr;
  Handle thread = nullptr;
  if (requests) {
    consumerSemaphore = consumer;
    producerSemaphore = requests;
    abortFlag.store(false, std::memory_order_release);
    thread = creation.createSuspendedThread ? creation.createSuspendedThread(producer, parameter)
                                            : platform::createSuspendedThread(producer, parameter);
  }
  if (!thread) {
    platform::closeHandle(consumer);
    platform::closeHandle(requests);
    consumerSemaphore = producerSemaphore = nullptr;
    return false;
  }
  producerThread = thread;
  platform::resumeThread(thread);
  return true;
}

void TextHandOff::openComplete(TextBatch &text, ValueCut textCut, int32_t exitCode) {
  close();
  batch.swap(text);
  text.clear();
  cut = textCut;
  complete = true;
  producerEnded = true;
  endCode = exitCode;
}

void TextHandOff::keepText(size_t limit) {
  keeping = true;
  keepingFailed = false;
  keepLimit = limit;
  kept.clear();
}

void TextHandOff::keepBatch() {
  if (!keeping || keepingFailed) return;
  if (batch.size() > keepLimit - kept.size()) {
    keepingFailed = true;
  } else {
    try {
      kept.insert(kept.end(), batch.begin(), batch.end());
    } catch (const std::bad_alloc &) {
      keepingFailed = true;
    }
  }
  if (keepingFailed) TextBatch().swap(kept);
}

TextBatch TextHandOff::takeKeptText() {
  TextBatch text;
  text.swap(kept);
  keeping = false;
  return text;
}

bool TextHandOff::nextValue(char *value, int limit, int32_t *exitCode) {
  int length = handedOut > 0 ? std::max(0, overlapLength(tail, tailLength, limit, cut)) : 0;
  if (length > 0) memcpy(value, tail + tailLength - length, static_cast<size_t>(length));
  const int repeated = length;
  // Values are as long as the host's buffer allows: a value that takes the
  // batch whole asks for the next one.
  while (length < limit) {
    size_t left = batch.size() - readPosition;
    if (left == 0) {
      if (producerEnded || !takeNextBatch()) break;
      continue;
    }
    int available = static_cast<int>(std::min<size_t>(left, INT_MAX));
    int n = fittingLength(batch.data() + readPosition, available, cut, limit - length);
    memcpy(value + length, batch.data() + readPosition, static_cast<size_t>(n));
    length += n;
    readPosition += static_cast<size_t>(n);
    if (n < available) break;  // the next character does not fit
  }
  if (length == repeated) {  // no new text: the producer has ended
    *exitCode = endCode;
    return false;
  }
  value[length] = 0;
  handedOut += static_cast<uint64_t>(length);
  tailLength = std::min(length, maxValueOverlap);
  memcpy(tail, value + length - tailLength, static_cast<size_t>(tailLength));
  return true;
}

bool TextHandOff::takeNextBatch() {
  // The batch in hand is taken whole: the producer may go on.
  batch.clear();
  readPosition = 0;
  platform::releaseSemaphore(producerSemaphore, 1);
  Handle waitPair[2] = {consumerSemaphore, producerThread};  // a ready batch wins over the end
  int signalled = platform::waitForAny(waitPair, 2);
  if (signalled == 0) {
    keepBatch();
    return true;
  }
  producerEnded = true;
  endCode = 0;
  if (signalled == 1) {
    platform::getExitCode(producerThread, &endCode);
  } else {
    // The wait itself failed: stop the producer before its handles go away.
    abortFlag.store(true, std::memory_order_release);
    platform::releaseSemaphore(producerSemaphore, 1);
    platform::waitForOne(producerThread);
  }
  return false;
}

void TextHandOff::abort() {
  if (!producerThread) {
    close();
    return;
  }
  // The producer sees the flag at its next hand-off or abort check, cleans
  // up and ends; only then are the handles closed.
  abortFlag.store(true, std::memory_order_release);
  platform::releaseSemaphore(producerSemaphore, 1);
  platform::waitForOne(producerThread);
  close();
}

void TextHandOff::close() {
  platform::closeHandle(producerThread);
  platform::closeHandle(consumerSemaphore);
  platform::closeHandle(producerSemaphore);
  producerThread = consumerSemaphore = producerSemaphore = nullptr;
  batch = TextBatch();  // the memory of the last batch goes with the retrieval
  cut = ValueCut::bytes;
  complete = false;
  keeping = keepingFailed = false;
  keepLimit = 0;
  kept = TextBatch();
  requestHeld = false;
  readPosition = 0;
  producerEnded = false;
  endCode = 0;
  handedOut = 0;
  tailLength = 0;
}

bool TextHandOff::handOver(TextBatch &text, ValueCut textCut) {
  if (!requestHeld && !awaitRequest()) return false;
  batch.swap(text);  // the consumer's batch, taken whole, comes back for the next text
  text.clear();
  cut = textCut;
  requestHeld = false;
  platform::releaseSemaphore(consumerSemaphore, 1);
  // Nothing more is produced until the consumer has taken this batch whole
  // and asks for more: a host that stops asking, or aborts, costs no more.
  return awaitRequest();
}

bool TextHandOff::awaitRequest() {
  waitingForRequest.store(true, std::memory_order_release);
  requestHeld = platform::waitForOne(producerSemaphore) && !abortRequested();
  waitingForRequest.store(false, std::memory_order_release);
  return requestHeld;
}

}  // namespace kestrel
