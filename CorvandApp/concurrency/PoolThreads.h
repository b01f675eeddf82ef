#pragma once
// The shared thread pool runs the program's background jobs and the toolkit's own image work (smooth scaling and
// format conversion of large images, split into pieces the painting thread waits for). A pool that has to start a
// thread when memory is short loses the job it meant to give that thread: nothing reports it, a background job then
// never answers, and a paint waits for ever. So the pool's threads are all started once, while the program starts,
// and never end.

class QThreadPool;

namespace vellumin {

// Starts every thread `pool` may use (its maxThreadCount) and keeps them for the pool's life, for a pool of its own
// that must not lose a job when memory is short. Returns at once; the threads come up in the background.
void keepPoolThreads(QThreadPool& pool);

// Starts every thread the shared pool may use and keeps them for the life of the program. Returns at once; the
// threads come up in the background. Call it once, right after the application object exists.
void keepPoolThreads();

} // namespace vellumin
