/* quv._quv: libquv's conversions for Python, on the limited API, so that one
 * abi3 build serves every CPython from 3.9 on. Inputs are any buffer; the GIL
 * is released while bytes are converted. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <stdlib.h>

#include <quv.h>

#if Py_LIMITED_API + 0 < 0x030B0000
/* The buffer protocol joined the limited API in 3.11, with the struct and
 * the calls it has had unchanged since 3.3; older headers hide them. */
typedef struct {
    /* The interpreter fills this struct through a pointer, so the order and types of the fields
       are part of the ABI and must stay as they are. */
    void* buf;
    PyObject* obj;
    Py_ssize_t len;
    Py_ssize_t itemsize;
    int readonly;
    int ndim;
    char* format;
    Py_ssize_t* shape;
    Py_ssize_t* strides;
    Py_ssize_t* suboffsets;
    void* internal;
} Py_buffer;
PyAPI_FUNC(int) PyObject_GetBuffer(PyObject* obj, Py_buffer* view, int flags);
PyAPI_FUNC(void) PyBuffer_Release(Py_buffer* view);
#define PyBUF_SIMPLE 0
#endif

/* Created by the first PyInit__quv and kept in this static, with a reference of its own besides
   the module's. */
static PyObject* quv_error; /* quv.Error */

/* Sets the exception for a failed status and returns NULL, so that a caller can return the result
   directly. Lack of memory becomes MemoryError, anything else quv.Error with the library's text. */
static PyObject* raise_status(quv_status status)
{
    if (status == QUV_ERR_NO_MEMORY)
        return PyErr_NoMemory();
    PyErr_SetString(quv_error, quv_status_string(status));
    return NULL;
}

/* A direction from "mdt" or "mdc", the input's type; 0 with an exception set
 * for anything else. */
static quv_direction direction_named(PyObject* input_type)
{
    /* The comparisons below need a str, so other objects are turned away first, with TypeError; a
       str with the wrong text gets quv.Error instead. */
    if (!PyUnicode_Check(input_type)) {
        PyErr_SetString(PyExc_TypeError, "input_type must be 'mdt' or 'mdc'");
        return (quv_direction)0;
    }
    if (PyUnicode_CompareWithASCIIString(input_type, "mdt") == 0)
        return QUV_MDT_TO_MDC;
    if (PyUnicode_CompareWithASCIIString(input_type, "mdc") == 0)
        return QUV_MDC_TO_MDT;
    PyErr_Format(quv_error, "input_type must be 'mdt' or 'mdc', not %R", input_type);
    return (quv_direction)0;
}

/* Output gathered in a buffer of the module's own, grown as needed, and
 * turned into bytes once the GIL is held again. */
typedef struct output {
    /* From malloc or realloc, so that it can grow without the GIL; NULL until the first growth
       when the output starts empty. */
    unsigned char* data;
    /* Bytes written so far, at most room. */
    size_t size;
    size_t room;
} output;

/* Makes room for at least at_least bytes by doubling from 4096: asked for 5000 when empty, it
   allocates 8192. Returns 0 on failure, with the old data still in out for the caller to free. */
static int output_grow(output* out, size_t at_least)
{
    size_t room = out->room < 4096 ? 4096 : out->room;
    /* The second test forces a real growth even when at_least already fits in the present room. */
    while (room < at_least || room == out->room) {
        /* Keeps room within PY_SSIZE_T_MAX, so that the size can later be cast to Py_ssize_t
           without overflow. */
        if (room > (size_t)PY_SSIZE_T_MAX / 2)
            return 0;
        room *= 2;
    }
    unsigned char* data = realloc(out->data, room);
    if (data == NULL)
        return 0;
    out->data = data;
    out->room = room;
    return 1;
}

/* Feeds in to the stream until all of it is taken (and, at the end of
 * input, until the stream is done), growing out as it fills. Runs without
 * the GIL. */
static quv_status stream_feed(quv_stream* stream, const unsigned char* in, size_t in_size, output* out,
    int end_of_input)
{
    /* Each pass offers the stream what is left of the input and the free tail of out, then moves
       both on by what was used and made. */
    for (;;) {
        if (out->size == out->room && !output_grow(out, out->size + 1))
            return QUV_ERR_NO_MEMORY;
        size_t room = out->room - out->size;
        size_t used = 0, made = 0;
        quv_status status =
            quv_stream_convert(stream, in, in_size, &used, out->data + out->size, room, &made, end_of_input);
        if (status < 0)
            return status;
        in += used;
        in_size -= used;
        out->size += made;
        /* Before the end of input, an output that was filled exactly may mean the stream still
           holds bytes for want of room, so the loop grows out and asks again. Only spare room with
           no input left shows that it has given all it can for now. */
        if (status == QUV_DONE || (!end_of_input && in_size == 0 && made < room))
            return status;
    }
}

/* Needs the GIL. The bytes object gets a copy, and the buffer is freed whether or not that object
   could be made, so callers have nothing left to free. */
static PyObject* output_to_bytes(output* out)
{
    PyObject* bytes = PyBytes_FromStringAndSize((const char*)out->data, (Py_ssize_t)out->size);
    free(out->data);
    out->data = NULL;
    return bytes;
}

/* Converts in a single call into a buffer sized beforehand by quv_convert_bound, so nothing has to
   grow along the way. */
static PyObject* convert_whole(quv_direction direction, unsigned flags, PyObject* data)
{
    Py_buffer in;
    if (PyObject_GetBuffer(data, &in, PyBUF_SIMPLE) < 0)
        return NULL;
    size_t in_size = (size_t)in.len;
    size_t bound = quv_convert_bound(direction, flags, in_size);
    /* A bound of 0 for an input that is not empty is taken to mean that the size cannot be
       represented. */
    if ((bound == 0 && in_size > 0) || bound > (size_t)PY_SSIZE_T_MAX) {
        PyBuffer_Release(&in);
        PyErr_SetString(PyExc_OverflowError, "input too large to convert in one call");
        return NULL;
    }
    /* malloc(0) may return NULL, which would look like lack of memory, so a bound of 0 still asks
       for one byte. */
    output out = {malloc(bound > 0 ? bound : 1), 0, bound};
    if (out.data == NULL) {
        PyBuffer_Release(&in);
        return PyErr_NoMemory();
    }
    quv_status status;
    /* The view on data is held until the conversion ends, since other threads may run meanwhile; a
       bytearray, for one, cannot be resized while it is exported. Releasing the view needs the
       GIL, so that comes after it is taken back. */
    Py_BEGIN_ALLOW_THREADS status = quv_convert(direction, flags, in.buf, in_size, out.data, out.room, &out.size);
    Py_END_ALLOW_THREADS PyBuffer_Release(&in);
    /* Anything but QUV_DONE is a failure here. A status that is not negative is no error code, so
       it is reported as QUV_ERR_ROOM. */
    if (status != QUV_DONE) {
        free(out.data);
        return raise_status(status < 0 ? status : QUV_ERR_ROOM);
    }
    return output_to_bytes(&out);
}

static PyObject* quv_mdt_to_mdc(PyObject* module, PyObject* args, PyObject* kwargs)
{
    static char* keywords[] = {"data", "packed", NULL};
    PyObject* data;
    int packed = 0;
    (void)module;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|p:mdt_to_mdc", keywords, &data, &packed))
        return NULL;
    return convert_whole(QUV_MDT_TO_MDC, packed ? QUV_PACKED : 0u, data);
}

static PyObject* quv_mdc_to_mdt(PyObject* module, PyObject* data)
{
    (void)module;
    return convert_whole(QUV_MDC_TO_MDT, 0u, data);
}

static PyObject* quv_detect_type(PyObject* module, PyObject* data)
{
    (void)module;
    Py_buffer in;
    if (PyObject_GetBuffer(data, &in, PyBUF_SIMPLE) < 0)
        return NULL;
    quv_direction direction = QUV_MDT_TO_MDC;
    quv_status status = quv_detect(in.buf, (size_t)in.len, &direction);
    PyBuffer_Release(&in);
    if (status < 0)
        return raise_status(status);
    /* The flag is True only for QUV_DONE; any other status that is not negative gives False, a
       provisional answer. */
    return Py_BuildValue("(sO)", direction == QUV_MDC_TO_MDT ? "mdc" : "mdt", status == QUV_DONE ? Py_True : Py_False);
}

static PyObject* quv_cpu_level_name(PyObject* module, PyObject* unused)
{
    (void)module;
    (void)unused;
    return PyUnicode_FromString(quv_cpu_level());
}

static PyObject* quv_cpu_level_names(PyObject* module, PyObject* unused)
{
    (void)module;
    (void)unused;
    const char* const* names = quv_cpu_levels();
    /* The list ends with NULL, and it is counted first because a tuple's length is fixed when it
       is made. */
    Py_ssize_t count = 0;
    while (names[count] != NULL)
        ++count;
    PyObject* tuple = PyTuple_New(count);
    /* The test of tuple also covers a failed PyTuple_New: the loop is skipped and NULL is returned
       with the exception set. */
    for (Py_ssize_t i = 0; tuple != NULL && i < count; ++i) {
        PyObject* name = PyUnicode_FromString(names[i]);
        if (name == NULL) {
            /* Drops the half-filled tuple and sets the variable to NULL, which the return below
               passes on as the error. */
            Py_CLEAR(tuple);
            break;
        }
        /* Steals the reference to name, so there is no Py_DECREF here. */
        PyTuple_SetItem(tuple, i, name);
    }
    return tuple;
}

static PyObject* quv_set_level(PyObject* module, PyObject* name)
{
    (void)module;
    if (!PyUnicode_Check(name)) {
        PyErr_SetString(PyExc_TypeError, "the level must be a str");
        return NULL;
    }
    /* A new bytes object owns the UTF-8 text, so it is released only after quv_set_cpu_level has
       read it. */
    PyObject* utf8 = PyUnicode_AsUTF8String(name);
    if (utf8 == NULL)
        return NULL;
    quv_status status = quv_set_cpu_level(PyBytes_AsString(utf8));
    Py_DECREF(utf8);
    if (status == QUV_ERR_ARGUMENT) {
        PyErr_Format(quv_error, "no CPU level is named %R", name);
        return NULL;
    }
    if (status == QUV_ERR_UNSUPPORTED) {
        PyErr_Format(quv_error, "this CPU cannot run the level %R", name);
        return NULL;
    }
    if (status < 0)
        return raise_status(status);
    Py_RETURN_NONE;
}

/* quv.Converter: one stream, fed chunk by chunk. Its lock keeps two threads
 * from using the stream at once, since each call runs without the GIL. */
typedef struct converter {
    /* Owned by this object, and NULL until converter_new has made it. */
    PyObject_HEAD quv_stream* stream;
    PyThread_type_lock lock;
    /* Set once a feed returns QUV_DONE; read and written with the lock held. */
    int ended;
} converter;

static PyObject* converter_new(PyTypeObject* type, PyObject* args, PyObject* kwargs)
{
    static char* keywords[] = {"input_type", "packed", NULL};
    PyObject* input_type;
    int packed = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|p:Converter", keywords, &input_type, &packed))
        return NULL;
    quv_direction direction = direction_named(input_type);
    if (direction == 0)
        return NULL;
    /* The limited API hides the fields of PyTypeObject, so the slot is fetched by a call. The
       allocator zeroes the object, which leaves stream and lock NULL for the deallocator if a
       later step fails. */
    allocfunc alloc = (allocfunc)PyType_GetSlot(type, Py_tp_alloc);
    converter* self = (converter*)alloc(type, 0);
    if (self == NULL)
        return NULL;
    /* The deallocator frees what was made, however far this got. */
    self->lock = PyThread_allocate_lock();
    if (self->lock == NULL) {
        Py_DECREF(self);
        return PyErr_NoMemory();
    }
    quv_status status = quv_stream_new(&self->stream, direction, packed ? QUV_PACKED : 0u);
    if (status != QUV_OK) {
        Py_DECREF(self);
        return raise_status(status);
    }
    return (PyObject*)self;
}

/* Also runs for an object that converter_new gave up on, so the lock may be missing. */
static void converter_dealloc(PyObject* object)
{
    converter* self = (converter*)object;
    PyTypeObject* type = Py_TYPE(object);
    quv_stream_free(self->stream);
    if (self->lock != NULL)
        PyThread_free_lock(self->lock);
    freefunc release = (freefunc)PyType_GetSlot(type, Py_tp_free);
    release(object);
    /* An instance of a heap type holds a reference to its type. It is dropped last, after the
       type's own free function has run. */
    Py_DECREF(type);
}

/* Tries without waiting first, which spares giving up the GIL when no other thread is using the
   stream. */
static void converter_lock(converter* self)
{
    if (PyThread_acquire_lock(self->lock, NOWAIT_LOCK))
        return;
    /* Waiting with the GIL held would deadlock: the thread that has the lock must get the GIL back
       before it can release the lock. */
    Py_BEGIN_ALLOW_THREADS PyThread_acquire_lock(self->lock, WAIT_LOCK);
    Py_END_ALLOW_THREADS
}

/* Runs one feed of the stream without the GIL and gives its output as bytes. */
static PyObject* converter_feed(converter* self, const unsigned char* in, size_t in_size, int end_of_input)
{
    output out = {NULL, 0, 0};
    quv_status status;
    converter_lock(self);
    /* Tested only under the lock, since another thread may have ended the stream while this one
       waited. A repeated flush gives empty bytes; a convert raises, even for an empty chunk. */
    if (self->ended) {
        PyThread_release_lock(self->lock);
        if (end_of_input)
            return PyBytes_FromStringAndSize(NULL, 0);
        return raise_status(QUV_ERR_FINISHED);
    }
    /* A chunk of 10000 bytes asks for 10256 and gets 16384. The size test keeps in_size + 256 from
       overflowing; a larger chunk skips this step and lets stream_feed grow the output as it goes. */
    Py_BEGIN_ALLOW_THREADS
        /* Room for all of it at once from MDT; from MDC, after a doubling or two. */
        if (in_size < (size_t)PY_SSIZE_T_MAX / 2 && !output_grow(&out, in_size + 256)) status = QUV_ERR_NO_MEMORY;
    else status = stream_feed(self->stream, in, in_size, &out, end_of_input);
    /* The GIL is back but the lock is still held, so the next thread to get the lock sees ended up
       to date. */
    Py_END_ALLOW_THREADS if (status == QUV_DONE) self->ended = 1;
    PyThread_release_lock(self->lock);
    /* Output made before the error is discarded with the buffer. */
    if (status < 0) {
        free(out.data);
        return raise_status(status);
    }
    return output_to_bytes(&out);
}

PyDoc_STRVAR(converter_convert_doc, "convert(chunk) -> bytes\n\n"
                                    "Converts the next piece of the input, any buffer, and returns the output\n"
                                    "it makes now; a few bytes may wait for the next call or flush().");

static PyObject* converter_convert(PyObject* object, PyObject* chunk)
{
    Py_buffer in;
    if (PyObject_GetBuffer(chunk, &in, PyBUF_SIMPLE) < 0)
        return NULL;
    /* The view on chunk stays open for the whole feed, because its bytes are read without the GIL. */
    PyObject* result = converter_feed((converter*)object, in.buf, (size_t)in.len, 0);
    PyBuffer_Release(&in);
    return result;
}

PyDoc_STRVAR(converter_flush_doc, "flush() -> bytes\n\n"
                                  "Ends the input and returns the rest of the output. Later flush() calls\n"
                                  "return b''; convert() after it raises quv.Error.");

static PyObject* converter_flush(PyObject* object, PyObject* unused)
{
    (void)unused;
    /* No input, only the end-of-input mark, which makes stream_feed run on until the stream
       reports that it is done. */
    return converter_feed((converter*)object, NULL, 0, 1);
}

static PyMethodDef converter_methods[] = {
    {"convert", converter_convert, METH_O, converter_convert_doc},
    {"flush", converter_flush, METH_NOARGS, converter_flush_doc},
    {NULL, NULL, 0, NULL},
};

PyDoc_STRVAR(converter_doc, "Converter(input_type, packed=False)\n\n"
                            "Converts an input given in pieces, as zlib.compressobj compresses one:\n"
                            "convert() each piece, then flush(). input_type is 'mdt' (to MDC, packed\n"
                            "or not) or 'mdc' (to MDT). Its memory does not grow with the input.");

static PyType_Slot converter_slots[] = {
    {Py_tp_new, (void*)converter_new},
    {Py_tp_dealloc, (void*)converter_dealloc},
    {Py_tp_methods, converter_methods},
    {Py_tp_doc, (void*)converter_doc},
    {0, NULL},
};

/* Without Py_TPFLAGS_BASETYPE, Python code cannot subclass Converter. */
static PyType_Spec converter_spec = {
    "quv.Converter",
    sizeof(converter),
    0,
    Py_TPFLAGS_DEFAULT,
    converter_slots,
};

PyDoc_STRVAR(mdt_to_mdc_doc, "mdt_to_mdc(data, packed=False) -> bytes\n\n"
                             "Converts an MDT score, any buffer, to MDC.");
PyDoc_STRVAR(mdc_to_mdt_doc, "mdc_to_mdt(data) -> bytes\n\nConverts MDC, any buffer, to an MDT score.");
PyDoc_STRVAR(detect_doc, "detect(data) -> (str, bool)\n\n"
                         "The input's type, 'mdt' or 'mdc', and whether more bytes could not\n"
                         "change the answer.");
PyDoc_STRVAR(cpu_level_doc, "cpu_level() -> str\n\nThe CPU level the converters run.");
PyDoc_STRVAR(cpu_levels_doc, "cpu_levels() -> tuple[str, ...]\n\nThe levels this CPU runs, best first.");
PyDoc_STRVAR(set_cpu_level_doc, "set_cpu_level(name) -> None\n\n"
                                "Sets the level for the whole process; Converters made before keep\n"
                                "theirs.");

/* mdt_to_mdc takes three arguments where PyCFunction has two; METH_KEYWORDS makes the interpreter
   call it with three. The cast through void (*)(void) avoids a compiler warning about mismatched
   function types. */
static PyMethodDef module_methods[] = {
    {"mdt_to_mdc", (PyCFunction)(void (*)(void))quv_mdt_to_mdc, METH_VARARGS | METH_KEYWORDS, mdt_to_mdc_doc},
    {"mdc_to_mdt", quv_mdc_to_mdt, METH_O, mdc_to_mdt_doc},
    {"detect", quv_detect_type, METH_O, detect_doc},
    {"cpu_level", quv_cpu_level_name, METH_NOARGS, cpu_level_doc},
    {"cpu_levels", quv_cpu_level_names, METH_NOARGS, cpu_levels_doc},
    {"set_cpu_level", quv_set_level, METH_O, set_cpu_level_doc},
    {NULL, NULL, 0, NULL},
};

/* The size of -1 says that the module keeps its state in globals, here quv_error, and so does not
   support sub-interpreters. */
static struct PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "quv._quv",
    "libquv's conversions between MDT and MDC.",
    -1,
    module_methods,
    NULL,
    NULL,
    NULL,
    NULL,
};

/* Adds value to the module under name; steals value either way. */
static int add_object(PyObject* module, const char* name, PyObject* value)
{
    /* PyModule_AddObject steals the reference only when it succeeds, so a failure must drop it
       here. A NULL value counts as a failure too, which lets callers pass the result of a creating
       call unchecked. */
    if (value == NULL || PyModule_AddObject(module, name, value) < 0) {
        Py_XDECREF(value);
        return -1;
    }
    return 0;
}

PyMODINIT_FUNC PyInit__quv(void)
{
    PyObject* module = PyModule_Create(&module_def);
    if (module == NULL)
        return NULL;
    /* A second initialisation in the same process reuses the exception, so that except clauses
       holding the earlier class still match. */
    if (quv_error == NULL)
        quv_error = PyErr_NewExceptionWithDoc("quv.Error", "A conversion that cannot be made.", PyExc_ValueError, NULL);
    /* add_object takes one reference, and this extra one belongs to the static pointer. If
       creation failed, the pointer is NULL and add_object reports it. */
    Py_XINCREF(quv_error);
    if (add_object(module, "Error", quv_error) < 0 ||
        add_object(module, "Converter", PyType_FromSpec(&converter_spec)) < 0 ||
        PyModule_AddStringConstant(module, "__version__", quv_version()) < 0) {
        Py_DECREF(module);
        return NULL;
    }
    return module;
}
