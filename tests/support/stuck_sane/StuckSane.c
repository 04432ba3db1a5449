/* A SANE library whose device listing never ends, as a backend probing a network that does not
 * answer: sane_get_devices creates the file named by STUCK_SANE_MARK (so a test knows the listing
 * has begun) and then blocks for good. Everything else answers at once. */
#include <sane/sane.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

SANE_Status sane_init(SANE_Int *version, SANE_Auth_Callback authorize)
{
    (void)authorize;
    if (version)
        *version = SANE_VERSION_CODE(1, 0, 0);
    return SANE_STATUS_GOOD;
}

void sane_exit(void) {}

SANE_Status sane_get_devices(const SANE_Device ***list, SANE_Bool localOnly)
{
    (void)list;
    (void)localOnly;
    const char *mark = getenv("STUCK_SANE_MARK");
    if (mark) {
        int fd = open(mark, O_WRONLY | O_CREAT, 0600);
        if (fd >= 0)
            close(fd);
    }
    for (;;)
        pause();
    return SANE_STATUS_IO_ERROR;
}

SANE_Status sane_open(SANE_String_Const name, SANE_Handle *handle)
{
    (void)name;
    (void)handle;
    return SANE_STATUS_INVAL;
}

void sane_close(SANE_Handle handle) { (void)handle; }

const SANE_Option_Descriptor *sane_get_option_descriptor(SANE_Handle handle, SANE_Int option)
{
    (void)handle;
    (void)option;
    return NULL;
}

SANE_Status sane_control_option(SANE_Handle handle, SANE_Int option, SANE_Action action, void *value, SANE_Int *info)
{
    (void)handle;
    (void)option;
    (void)action;
    (void)value;
    (void)info;
    return SANE_STATUS_INVAL;
}

SANE_Status sane_get_parameters(SANE_Handle handle, SANE_Parameters *parameters)
{
    (void)handle;
    (void)parameters;
    return SANE_STATUS_INVAL;
}

SANE_Status sane_start(SANE_Handle handle)
{
    (void)handle;
    return SANE_STATUS_INVAL;
}

SANE_Status sane_read(SANE_Handle handle, SANE_Byte *data, SANE_Int max, SANE_Int *length)
{
    (void)handle;
    (void)data;
    (void)max;
    if (length)
        *length = 0;
    return SANE_STATUS_EOF;
}

void sane_cancel(SANE_Handle handle) { (void)handle; }

SANE_String_Const sane_strstatus(SANE_Status status)
{
    (void)status;
    return "stuck test library";
}
