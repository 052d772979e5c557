// The hand-off of field 0's text from the thread that produces it to the
// host's calls that take it, value by value.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hostapi/HostInterface.h"
#include "hostapi/ValueOverlap.h"
#include "platform/Threads.h"

namespace kestrel {

// How text is cut into values without splitting a character of the encoding.
enum class ValueCut { bytes, utf8, utf16 };

// Text in the encoding, in the order it was produced.
using TextBatch = std::vector<char>;

// The smallest host buffer a value of text is written to: four bytes, the
// longest character of any encoding, and the zero.
constexpr int minTextValueCapacity = 5;

// The length of the longest start of `bytes` (of `length`) that fits `room`
// bytes without splitting a character; 0 when not even the first one fits.
int fittingLength(const char *bytes, int length, ValueCut cut, int room);

// One open retrieval's channel: the producer (a thread it starts) hands the
// text over a batch at a time and waits until the consumer (the host's
// calls) has taken it whole and asks for more, so the producer is never
// further ahead of the host than the host has taken. The consumer packs the
// batches into values as long as the host's buffer allows, each after the
// first beginning with the end of the one before (hostapi/ValueOverlap.h).
//
// A hand-off costs two thread switches, so producers hand over growing
// batches: the host's calls take the values of a batch without waking the
// producer.
class TextHandOff {
 public:
  TextHandOff() = default;
  ~TextHandOff() { close(); }
  TextHandOff(const TextHandOff &) = delete;
  TextHandOff &operator=(const TextHandOff &) = delete;

  // Replaceable creation of the semaphores and the thread, for tests.
  struct Creation {
    platform::Handle (*createSemaphore)(int initialCount, int maximumCount) = nullptr;
    platform::Handle (*createSuspendedThread)(platform::ThreadFunction function, void *parameter) = nullptr;
  };

  // ---- The consumer side (one host call at a time).

  // Starts `producer(parameter)` on a thread of its own; false, with nothing
  // left open, when a semaphore or the thread cannot be made.
  bool open(platform::ThreadFunction producer, void *parameter, const Creation &creation);
  // Opens with the whole text in hand and no thread: the producer has
  // already ended, with `exitCode`. `text` is taken over (it comes back empty).
  void openComplete(TextBatch &text, ValueCut textCut, int32_t exitCode);
  bool isOpen() const { return producerThread != nullptr || complete; }

  // Keeps a copy of every batch the consumer takes, up to `limit` bytes in
  // all; past that, or when memory is short, the copy is given up.
  void keepText(size_t limit);
  // Whether the copy holds every batch taken; then the text and its cut.
  bool keptWhole() const { return keeping && !keepingFailed; }
  TextBatch takeKeptText();
  ValueCut valueCut() const { return cut; }

  // Writes the next value, at most `limit` bytes (4 to 259) and a zero, and
  // answers true; false once the producer has ended, with its exit code.
  bool nextValue(char *value, int limit, int32_t *exitCode);

  // The bytes handed to the host so far, overlaps included.
  uint64_t bytesHandedOut() const { return handedOut; }

  // Makes the producer stop at its next hand-off or abort check and waits
  // for its end; then closes.
  void abort();
  // Only tells the producer to stop, waiting for nothing: for the end of the
  // process, from any thread.
  void requestAbort() { abortFlag.store(true, std::memory_order_release); }
  // Whether the calling thread is the producer's.
  bool isProducerThread() const { return platform::isCurrentThread(producerThread); }
  // Closes the semaphores and the thread handle (the producer has ended).
  void close();

  // ---- The producer side (its own thread).

  // Hands `batch` over (it comes back empty) once the consumer asks for
  // text, then waits until the consumer has taken it whole and asks for
  // more. False, and nothing handed over, once the consumer has aborted.
  bool handOver(TextBatch &batch, ValueCut cut);
  // Whether the consumer has asked the producer to stop; may be polled at
  // any time.
  bool abortRequested() const { return abortFlag.load(std::memory_order_acquire); }
  // Whether the producer is waiting for the consumer to ask for more, and
  // so doing nothing else; may be read from any thread.
  bool producerWaiting() const { return waitingForRequest.load(std::memory_order_acquire); }

 private:
  bool awaitRequest();
  // Makes the next batch current: false when the producer ended instead.
  bool takeNextBatch();
  void keepBatch();

  platform::Handle consumerSemaphore = nullptr;  // a batch is ready
  platform::Handle producerSemaphore = nullptr;  // the consumer asks for the next batch
  platform::Handle producerThread = nullptr;
  std::atomic<bool> abortFlag{false};
  std::atomic<bool> waitingForRequest{false};

  // Written by the producer between taking producerSemaphore and releasing
  // consumerSemaphore, read by the consumer in between the other way round.
  TextBatch batch;
  ValueCut cut = ValueCut::bytes;

  // Producer only: whether it holds a request it has not answered yet.
  bool requestHeld = false;

  // Consumer only.
  bool complete = false;  // opened with the whole text
  bool keeping = false;
  bool keepingFailed = false;
  size_t keepLimit = 0;
  TextBatch kept;
  size_t readPosition = 0;  // in batch
  bool producerEnded = false;
  int32_t endCode = 0;
  uint64_t handedOut = 0;
  // The end of the last value, for the overlap of the next one.
  char tail[maxValueOverlap] = {};
  int tailLength = 0;
};

}  // namespace kestrel
