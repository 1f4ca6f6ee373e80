/* tovi-input-reader: started by Tovi through pkexec, reads the keyboards and pointers of
 * /dev/input (read-only, never grabbed) and writes what they report to standard output as the
 * fixed-size records of hookwise/reader_record.h, only while the session of the user who started it is in front
 * and unlocked. It reads nothing but the end of its standard input, and ends with it.
 *
 * Of root it keeps CAP_DAC_READ_SEARCH alone, as that user: devices plugged in later must be
 * opened too, and that capability opens files for reading and nothing else. A privileged helper
 * handing descriptors to an unprivileged reader would need the same capability and twice the
 * code. */
#define _GNU_SOURCE
#include <hookwise/reader_record.h>

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <linux/input.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#define DEVICE_DIR "/dev/input"
#define SYSTEM_BUS "unix:path=/run/dbus/system_bus_socket"
#define LOGIN "org.freedesktop.login1"
#define MAX_DEVICES 64
#define BITS(n) (((n) + 7) / 8)

struct device {
    int fd; /* -1 for a free slot */
    uint32_t id;
    unsigned number; /* N of eventN */
    uint8_t roles;
    bool dropping;
};

static struct device devices[MAX_DEVICES];
static uint32_t next_id = 1;
static sd_bus *bus;
static char session_path[256];
static bool present; /* the session is active and not locked */
static bool session_changed;

static void die(const char *what) {
    fprintf(stderr, "tovi-input-reader: %s\n", what);
    exit(2);
}

/* Tovi went away or closed the pipe: nothing more to do. */
static void put(uint32_t device, uint8_t kind, uint8_t flags, uint16_t code, int32_t value, int32_t extra) {
    const struct tovi_input_record record = {device, kind, flags, code, value, extra};
    if (write(STDOUT_FILENO, &record, sizeof record) != (ssize_t)sizeof record) {
        exit(0);
    }
}

static bool has_bit(const unsigned char *bits, unsigned bit) {
    return (bits[bit / 8] >> (bit % 8) & 1) != 0;
}

/* As hookwise classifies: letters, space or enter make a keyboard; a left button, relative
 * motion or a touched absolute axis a pointer. A power button is neither. */
static uint8_t roles_of(int fd) {
    unsigned char keys[BITS(KEY_CNT)] = {0}, rel[BITS(REL_CNT)] = {0}, abs_bits[BITS(ABS_CNT)] = {0};
    if (ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keys), keys) < 0) {
        return 0;
    }
    ioctl(fd, EVIOCGBIT(EV_REL, sizeof rel), rel);
    ioctl(fd, EVIOCGBIT(EV_ABS, sizeof abs_bits), abs_bits);
    uint8_t roles = 0;
    static const unsigned short typing[] = {
        KEY_Q, KEY_W, KEY_E, KEY_R, KEY_T, KEY_Y, KEY_U, KEY_I, KEY_O, KEY_P, KEY_A, KEY_S, KEY_D, KEY_F,
        KEY_G, KEY_H, KEY_J, KEY_K, KEY_L, KEY_Z, KEY_X, KEY_C, KEY_V, KEY_B, KEY_N, KEY_M, KEY_SPACE, KEY_ENTER,
    };
    for (size_t i = 0; i < sizeof typing / sizeof typing[0]; ++i) {
        roles |= has_bit(keys, typing[i]) ? TOVI_ROLE_KEYBOARD : 0;
    }
    if (has_bit(keys, BTN_LEFT) || has_bit(rel, REL_X) || (has_bit(abs_bits, ABS_X) && has_bit(keys, BTN_TOUCH))) {
        roles |= TOVI_ROLE_POINTER;
    }
    return roles;
}

static bool event_number(const char *name, unsigned *number) {
    if (strncmp(name, "event", 5) != 0 || name[5] == '\0' || strlen(name) > 9) {
        return false;
    }
    for (const char *c = name + 5; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
    }
    *number = (unsigned)atoi(name + 5);
    return true;
}

static struct device *find(unsigned number) {
    for (int i = 0; i < MAX_DEVICES; ++i) {
        if (devices[i].fd >= 0 && devices[i].number == number) {
            return &devices[i];
        }
    }
    return NULL;
}

static void open_device(const char *name) {
    unsigned number;
    if (!event_number(name, &number) || find(number) != NULL) {
        return;
    }
    struct device *slot = NULL;
    for (int i = 0; i < MAX_DEVICES && slot == NULL; ++i) {
        slot = devices[i].fd < 0 ? &devices[i] : NULL;
    }
    char path[32];
    snprintf(path, sizeof path, DEVICE_DIR "/%s", name);
    const int fd = slot ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY) : -1;
    struct stat st;
    const uint8_t roles = fd >= 0 && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) ? roles_of(fd) : 0;
    if (roles == 0) {
        if (fd >= 0) {
            close(fd);
        }
        return;
    }
    *slot = (struct device){fd, next_id++, number, roles, false};
    struct input_absinfo x = {0}, y = {0};
    ioctl(fd, EVIOCGABS(ABS_X), &x);
    ioctl(fd, EVIOCGABS(ABS_Y), &y);
    put(slot->id, TOVI_RECORD_ADDED, roles, 0, x.minimum, x.maximum);
    put(slot->id, TOVI_RECORD_AXIS, 0, ABS_Y, y.minimum, y.maximum);
}

static void close_device(struct device *device) {
    put(device->id, TOVI_RECORD_REMOVED, 0, 0, 0, 0);
    close(device->fd);
    device->fd = -1;
}

/* After the kernel dropped events, the keys down now stand for what was lost. */
static void resync(const struct device *device) {
    unsigned char down[BITS(KEY_CNT)] = {0};
    ioctl(device->fd, EVIOCGKEY(sizeof down), down);
    for (unsigned code = 0; code < KEY_CNT; ++code) {
        if (has_bit(down, code)) {
            put(device->id, TOVI_RECORD_DOWN, 0, (uint16_t)code, 1, 0);
        }
    }
}

/* Reads what is queued; another session's input is read too, so that it does not pile up,
 * and never passed on. */
static void drain(struct device *device) {
    struct input_event events[64];
    for (int rounds = 0; rounds < 8; ++rounds) {
        const ssize_t got = read(device->fd, events, sizeof events);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0 || errno != EAGAIN) {
                close_device(device);
            }
            return;
        }
        for (size_t i = 0; i < (size_t)got / sizeof events[0]; ++i) {
            const struct input_event *e = &events[i];
            const bool wanted = e->type == EV_SYN || e->type == EV_KEY || e->type == EV_REL ||
                                (e->type == EV_ABS && (e->code == ABS_X || e->code == ABS_Y));
            if (!present || !wanted) {
                continue;
            }
            if (e->type == EV_SYN && e->code == SYN_DROPPED) {
                device->dropping = true;
            } else if (device->dropping && e->type == EV_SYN && e->code == SYN_REPORT) {
                device->dropping = false;
                resync(device);
            }
            put(device->id, (uint8_t)e->type, 0, e->code, e->value, 0);
        }
        if ((size_t)got < sizeof events) {
            return;
        }
    }
}

static void follow_directory(int inotify) {
    _Alignas(struct inotify_event) char buffer[4096];
    ssize_t got;
    while ((got = read(inotify, buffer, sizeof buffer)) > 0) {
        for (char *at = buffer; at < buffer + got;) {
            const struct inotify_event *event = (const struct inotify_event *)at;
            at += sizeof *event + event->len;
            unsigned number;
            if (event->len == 0 || !event_number(event->name, &number)) {
                continue;
            }
            struct device *device = find(number);
            if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0 && device != NULL) {
                close_device(device);
            } else if ((event->mask & (IN_CREATE | IN_ATTRIB | IN_MOVED_TO)) != 0 && device == NULL) {
                open_device(event->name);
            }
        }
    }
}

static int on_change(sd_bus_message *message, void *data, sd_bus_error *error) {
    (void)message, (void)data, (void)error;
    session_changed = true;
    return 0;
}

/* Unknown counts as absent: the reader holds back rather than guess. */
static void read_session(void) {
    int active = 0, locked = 1;
    sd_bus_error e1 = SD_BUS_ERROR_NULL, e2 = SD_BUS_ERROR_NULL;
    const bool ok = sd_bus_get_property_trivial(bus, LOGIN, session_path, LOGIN ".Session", "Active", &e1, 'b',
                                                &active) >= 0 &&
                    sd_bus_get_property_trivial(bus, LOGIN, session_path, LOGIN ".Session", "LockedHint", &e2, 'b',
                                                &locked) >= 0;
    sd_bus_error_free(&e1);
    sd_bus_error_free(&e2);
    const bool now = ok && active && !locked;
    if (now != present) {
        present = now;
        put(0, TOVI_RECORD_SESSION, 0, 0, present, 0);
    }
}

static bool session_of_user(const char *path, uid_t uid) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = NULL;
    uint32_t owner = 0;
    const char *user_path = NULL;
    const bool ok = sd_bus_get_property(bus, LOGIN, path, LOGIN ".Session", "User", &error, &reply, "(uo)") >= 0 &&
                    sd_bus_message_read(reply, "(uo)", &owner, &user_path) >= 0 && owner == uid;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return ok;
}

/* The session Tovi runs in when it is the user's, else the user's graphical one. */
static void find_session(uid_t uid) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message *reply = NULL;
    const char *path = NULL;
    if (sd_bus_call_method(bus, LOGIN, "/org/freedesktop/login1", LOGIN ".Manager", "GetSessionByPID", &error,
                           &reply, "u", (uint32_t)getppid()) >= 0 &&
        sd_bus_message_read(reply, "o", &path) >= 0 && session_of_user(path, uid)) {
        snprintf(session_path, sizeof session_path, "%s", path);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    if (session_path[0] != '\0') {
        return;
    }
    const char *user = NULL;
    const char *id = NULL;
    sd_bus_message *user_reply = NULL;
    reply = NULL;
    if (sd_bus_call_method(bus, LOGIN, "/org/freedesktop/login1", LOGIN ".Manager", "GetUser", &error, &user_reply,
                           "u", (uint32_t)uid) >= 0 &&
        sd_bus_message_read(user_reply, "o", &user) >= 0 &&
        sd_bus_get_property(bus, LOGIN, user, LOGIN ".User", "Display", &error, &reply, "(so)") >= 0 &&
        sd_bus_message_read(reply, "(so)", &id, &path) >= 0 && strcmp(path, "/") != 0) {
        snprintf(session_path, sizeof session_path, "%s", path);
    }
    sd_bus_message_unref(user_reply);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
}

/* Root becomes the user again, keeping only the capability to open files for reading. */
static void drop_privileges(uid_t uid) {
    const struct passwd *entry = getpwuid(uid);
    if (entry == NULL) {
        die("the user who started it has no account");
    }
    const gid_t gid = entry->pw_gid;
    for (int cap = 0; cap <= 63; ++cap) {
        if (cap != CAP_DAC_READ_SEARCH && prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) < 0 && errno != EINVAL) {
            die("cannot drop capabilities");
        }
    }
    if (prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) < 0 || setgroups(0, NULL) < 0 || setresgid(gid, gid, gid) < 0 ||
        setresuid(uid, uid, uid) < 0) {
        die("cannot become the user who started it");
    }
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[2] = {{0}};
    data[0].effective = data[0].permitted = 1U << CAP_DAC_READ_SEARCH;
    if (syscall(SYS_capset, &header, data) < 0 || prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) < 0 ||
        prctl(PR_SET_KEEPCAPS, 0, 0, 0, 0) < 0 || prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) < 0) {
        die("cannot drop capabilities");
    }
}

int main(void) {
    /* The one variable read: pkexec's word for who asked. Nothing else of the environment counts,
     * nor any argument. */
    const char *asker = getenv("PKEXEC_UID");
    char *end = NULL;
    errno = 0;
    const unsigned long uid = asker ? strtoul(asker, &end, 10) : 0;
    if (asker == NULL || *asker == '\0' || *end != '\0' || errno != 0 || uid > 0xfffffffeUL) {
        die("start me through pkexec");
    }
    if (geteuid() != 0) {
        die("needs to be started as root");
    }
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) < 0) {
        die("cannot set no-new-privileges");
    }
    signal(SIGPIPE, SIG_IGN);
    for (int i = 0; i < MAX_DEVICES; ++i) {
        devices[i].fd = -1;
    }
    drop_privileges((uid_t)uid);

    if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, SYSTEM_BUS) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
        sd_bus_start(bus) < 0) {
        die("no system bus");
    }
    find_session((uid_t)uid);
    if (session_path[0] == '\0') {
        die("no login session of the user who started it");
    }
    /* The match first, then the state: a change in between is heard. */
    if (sd_bus_match_signal(bus, NULL, LOGIN, session_path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                            on_change, NULL) < 0) {
        die("cannot follow the session");
    }
    const int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify < 0 ||
        inotify_add_watch(inotify, DEVICE_DIR, IN_CREATE | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO) < 0) {
        die("cannot watch " DEVICE_DIR);
    }
    unsigned numbers[MAX_DEVICES];
    int count = 0;
    for (unsigned n = 0; n < 1024 && count < MAX_DEVICES; ++n) {
        char name[16];
        snprintf(name, sizeof name, "event%u", n);
        char path[32];
        snprintf(path, sizeof path, DEVICE_DIR "/%s", name);
        if (access(path, F_OK) == 0) {
            numbers[count++] = n;
        }
    }
    for (int i = 0; i < count; ++i) {
        char name[16];
        snprintf(name, sizeof name, "event%u", numbers[i]);
        open_device(name);
    }
    int keyboards = 0;
    for (int i = 0; i < MAX_DEVICES; ++i) {
        keyboards += devices[i].fd >= 0 && (devices[i].roles & TOVI_ROLE_KEYBOARD) != 0;
    }
    read_session();
    put(0, TOVI_RECORD_READY, 0, 0, keyboards, 0);

    for (;;) {
        struct pollfd fds[4 + MAX_DEVICES];
        int map[MAX_DEVICES];
        nfds_t n = 0;
        fds[n++] = (struct pollfd){STDIN_FILENO, POLLIN, 0};
        fds[n++] = (struct pollfd){inotify, POLLIN, 0};
        const int bus_events = sd_bus_get_events(bus);
        fds[n++] = (struct pollfd){sd_bus_get_fd(bus), (short)(bus_events > 0 ? bus_events : POLLIN), 0};
        /* A pipe whose reader left reports an error on poll, before anything is written. */
        fds[n++] = (struct pollfd){STDOUT_FILENO, 0, 0};
        for (int i = 0; i < MAX_DEVICES; ++i) {
            if (devices[i].fd >= 0) {
                map[n - 4] = i;
                fds[n++] = (struct pollfd){devices[i].fd, POLLIN, 0};
            }
        }
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 1;
        }
        if (fds[0].revents != 0) {
            char ignored[64];
            const ssize_t got = read(STDIN_FILENO, ignored, sizeof ignored);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                return 0;
            }
        }
        if (fds[3].revents != 0) {
            return 0;
        }
        if (fds[2].revents != 0) {
            int processed;
            while ((processed = sd_bus_process(bus, NULL)) > 0) {
            }
            if (processed < 0) {
                die("the system bus went away");
            }
            if (session_changed) {
                session_changed = false;
                read_session();
            }
        }
        for (nfds_t i = 4; i < n; ++i) {
            struct device *device = &devices[map[i - 4]];
            if (fds[i].revents != 0 && device->fd >= 0) {
                drain(device);
                if (device->fd >= 0 && (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                    close_device(device);
                }
            }
        }
        if (fds[1].revents != 0) {
            follow_directory(inotify);
        }
    }
}
