#include "norvex/batch/BatchEvent.h"

namespace norvex::batch {

BatchEvent BatchEvent::makeProgress(QString name, int total, int done)
{
    BatchEvent event;
    event.kind = Kind::progress;
    event.name = std::move(name);
    event.total = total;
    event.done = done;
    return event;
}

BatchEvent BatchEvent::makeNotice(QString text)
{
    BatchEvent event;
    event.kind = Kind::notice;
    event.text = std::move(text);
    return event;
}

BatchEvent BatchEvent::makeEnd()
{
    BatchEvent event;
    event.kind = Kind::end;
    return event;
}

BatchEvent BatchEvent::makeNotPath()
{
    BatchEvent event;
    event.kind = Kind::not_path;
    return event;
}

BatchEvent BatchEvent::makeStartFailed(QString text)
{
    BatchEvent event;
    event.kind = Kind::start_failed;
    event.text = std::move(text);
    return event;
}

} // namespace norvex::batch
