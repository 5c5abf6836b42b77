// A complete resident owner of Dvardek in C#.
//
//   ResidentOwner <Dvardek.exe> <trace log> <source> <destination> [<source> <destination> ...]
//
// It starts one resident Dvardek, has it decrypt each source to its
// destination, prints each outcome and why a file was not decrypted, and
// ends it. Exit code: 0 every file was decrypted, 1 some were not,
// 2 Dvardek could not be started or was lost during the run.
//
// Builds as it is with .NET Framework 4.5 or later ("csc ResidentOwner.cs")
// and in a .NET 6 or later console project for Windows; 32-bit and 64-bit
// owners alike (the declarations below hold on both widths).
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Runtime.InteropServices;
using System.Security.Cryptography;
using System.Text;
using System.Threading;

static class ResidentOwner
{
    // Dvardek's wire contract (contract/WireContract.h in Dvardek's source,
    // "Wire contract" in INTEGRATION.md). These values never change.
    const string RequestWindowClass = "TDlgvardekMain";
    const string RequestWindowText = "DlgvardekMain";
    const int DecryptRequestKind = 1;     // answered 10 or 0; the trace log says why
    const int ServedKindsRequestKind = 2; // no payload; the highest kind served, 0 before there was one
    const int DecryptWhyRequestKind = 3;  // the same payload as kind 1, answered with the reason
    const long RequestFailed = 0;
    const long RequestDecrypted = 10;
    const long RequestNotProtected = 20;
    const long RequestSourceMissing = 21;
    const long RequestPathRefused = 22;
    const long RequestTargetRefused = 23;
    const long RequestNoLibrary = 30;
    const long RequestUnreadable = 31;
    const long RequestUnknownType = 32;
    const long RequestNoHeader = 33;
    const long RequestNoFsDir = 34;
    const long RequestExtractFailed = 35;
    const long RequestLibraryFault = 40;
    const long RequestError = 41;
    const long RequestTokenRefused = 50;
    const long RequestMalformed = 51;
    const long RequestBusy = 52;
    static readonly Dictionary<long, string> AnswerNames = new Dictionary<long, string> {
        { RequestDecrypted, "decrypted" }, { RequestFailed, "failed" },
        { RequestNotProtected, "not-protected" }, { RequestSourceMissing, "source-missing" },
        { RequestPathRefused, "path-refused" }, { RequestTargetRefused, "destination-refused" },
        { RequestNoLibrary, "no-library" }, { RequestUnreadable, "unreadable" },
        { RequestUnknownType, "unknown-type" }, { RequestNoHeader, "no-header" },
        { RequestNoFsDir, "no-fsdir" }, { RequestExtractFailed, "extract-failed" },
        { RequestLibraryFault, "library-fault" }, { RequestError, "error" },
        { RequestTokenRefused, "token-refused" }, { RequestMalformed, "malformed" },
        { RequestBusy, "busy" },
    };

    // Every wait on Dvardek has a limit.
    const int WindowLimitMs = 30000;   // it appears within a second, but a slow or busy machine takes longer
    const int RequestLimitMs = 120000; // set it from your largest documents
    const int ExitLimitMs = 60000;

    // guide-region: interop
    // Win32, as the Windows SDK declares it. No compiler checks these against
    // the SDK: the field and parameter types are chosen so that the layouts
    // match on 32-bit and 64-bit (IntPtr and UIntPtr for what is
    // pointer-sized there).
    const uint WM_COPYDATA = 0x004A;
    const uint SMTO_NORMAL = 0x0000;
    const uint SMTO_ERRORONEXIT = 0x0020;
    const int ERROR_TIMEOUT = 1460;
    const int JobObjectExtendedLimitInformation = 9;
    const uint JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE = 0x2000;

    [StructLayout(LayoutKind.Sequential)]
    struct COPYDATASTRUCT
    {
        public UIntPtr dwData; // ULONG_PTR
        public uint cbData;
        public IntPtr lpData;
    }

    [StructLayout(LayoutKind.Sequential)]
    struct JOBOBJECT_BASIC_LIMIT_INFORMATION
    {
        public long PerProcessUserTimeLimit;
        public long PerJobUserTimeLimit;
        public uint LimitFlags;
        public UIntPtr MinimumWorkingSetSize;
        public UIntPtr MaximumWorkingSetSize;
        public uint ActiveProcessLimit;
        public UIntPtr Affinity;
        public uint PriorityClass;
        public uint SchedulingClass;
    }

    [StructLayout(LayoutKind.Sequential)]
    struct IO_COUNTERS
    {
        public ulong ReadOperationCount;
        public ulong WriteOperationCount;
        public ulong OtherOperationCount;
        public ulong ReadTransferCount;
        public ulong WriteTransferCount;
        public ulong OtherTransferCount;
    }

    [StructLayout(LayoutKind.Sequential)]
    struct JOBOBJECT_EXTENDED_LIMIT_INFORMATION
    {
        public JOBOBJECT_BASIC_LIMIT_INFORMATION BasicLimitInformation;
        public IO_COUNTERS IoInfo;
        public UIntPtr ProcessMemoryLimit;
        public UIntPtr JobMemoryLimit;
        public UIntPtr PeakProcessMemoryUsed;
        public UIntPtr PeakJobMemoryUsed;
    }

    [DllImport("user32.dll", CharSet = CharSet.Unicode, ExactSpelling = true, SetLastError = true)]
    static extern IntPtr SendMessageTimeoutW(IntPtr hWnd, uint Msg, UIntPtr wParam, ref COPYDATASTRUCT lParam,
                                             uint fuFlags, uint uTimeout, out UIntPtr lpdwResult);

    [DllImport("user32.dll", CharSet = CharSet.Unicode, ExactSpelling = true, SetLastError = true)]
    static extern IntPtr FindWindowExW(IntPtr hWndParent, IntPtr hWndChildAfter, string lpszClass,
                                       string lpszWindow);

    [DllImport("user32.dll", ExactSpelling = true, SetLastError = true)]
    static extern uint GetWindowThreadProcessId(IntPtr hWnd, out uint lpdwProcessId);

    [DllImport("kernel32.dll", CharSet = CharSet.Unicode, ExactSpelling = true, SetLastError = true)]
    static extern IntPtr CreateJobObjectW(IntPtr lpJobAttributes, string lpName);

    [DllImport("kernel32.dll", ExactSpelling = true, SetLastError = true)]
    static extern bool SetInformationJobObject(IntPtr hJob, int JobObjectInformationClass,
                                               ref JOBOBJECT_EXTENDED_LIMIT_INFORMATION lpJobObjectInformation,
                                               uint cbJobObjectInformationLength);

    [DllImport("kernel32.dll", ExactSpelling = true, SetLastError = true)]
    static extern bool AssignProcessToJobObject(IntPtr hJob, IntPtr hProcess);

    [DllImport("kernel32.dll", ExactSpelling = true)]
    static extern void SetLastError(uint dwErrCode);
    // guide-region-end

    static Process dvardek;
    static Mutex mutex; // a field: a Mutex that is collected closes its handle, and Dvardek ends
    static IntPtr job;  // never closed: it ends Dvardek when this owner ends
    static IntPtr window;
    static string token, log;
    static int decryptKind;

    // guide-region: json-string
    // A JSON string, as a JSON library writes it (on .NET 6 or later,
    // System.Text.Json.JsonSerializer.Serialize(text) does the same): never
    // build JSON with a format string, since every backslash of a path starts
    // an escape in JSON.
    static string JsonString(string text)
    {
        var json = new StringBuilder("\"");
        foreach (char c in text) {
            if (c == '"' || c == '\\') json.Append('\\').Append(c);
            else if (c < 0x20) json.AppendFormat("\\u{0:x4}", (int)c);
            else json.Append(c);
        }
        return json.Append('"').ToString();
    }
    // guide-region-end

    // "key":"value" pairs, comma-separated.
    static string JsonMembers(params string[] keysAndValues)
    {
        var members = new List<string>();
        for (int i = 0; i + 1 < keysAndValues.Length; i += 2)
            members.Add(JsonString(keysAndValues[i]) + ":" + JsonString(keysAndValues[i + 1]));
        return string.Join(",", members);
    }

    static long FileLength(string path)
    {
        var info = new FileInfo(path);
        return info.Exists ? info.Length : 0;
    }

    // guide-region: read-log
    // The trace log's lines from byte offset "from" on. Dvardek opens, appends
    // to and closes the log for each line: read it with FileShare.ReadWrite |
    // FileShare.Delete, or either side meets a sharing violation.
    static List<string> LogLinesFrom(long from)
    {
        var lines = new List<string>();
        if (!File.Exists(log)) return lines;
        using (var file = new FileStream(log, FileMode.Open, FileAccess.Read, FileShare.ReadWrite | FileShare.Delete)) {
            if (file.Length <= from) return lines;
            file.Seek(from, SeekOrigin.Begin);
            var bytes = new byte[file.Length - from];
            int read = 0, n;
            while (read < bytes.Length && (n = file.Read(bytes, read, bytes.Length - read)) > 0) read += n;
            string text = new UTF8Encoding(false).GetString(bytes, 0, read);
            int end = text.LastIndexOf("\r\n", StringComparison.Ordinal); // a line still being written is left out
            if (end > 0) lines.AddRange(text.Substring(0, end).Split(new[] { "\r\n" }, StringSplitOptions.None));
        }
        return lines;
    }
    // guide-region-end

    static int PrintLogFrom(long from)
    {
        var lines = LogLinesFrom(from);
        foreach (string line in lines) Console.WriteLine("    log: " + line);
        return lines.Count;
    }

    // guide-region: start
    static bool Start(string exe)
    {
        // A name no other start uses, in this session. .NET's Mutex is not
        // inheritable; kept in a field for as long as Dvardek should stay.
        string mutexName = string.Format(@"Local\DvardekSample-{0}-{1}", Process.GetCurrentProcess().Id,
                                         Guid.NewGuid().ToString("N"));
        mutex = new Mutex(false, mutexName);

        // A new token for every start: 16 random bytes as 32 hexadecimal digits.
        var random = new byte[16];
        using (var generator = RandomNumberGenerator.Create()) generator.GetBytes(random);
        token = BitConverter.ToString(random).Replace("-", "");

        // The parameter file: UTF-8 without byte-order mark, in a folder of the
        // user's local application data (open to this user, the administrators
        // and the system only: it holds the token), under a new name.
        string folder = Path.Combine(Environment.GetFolderPath(Environment.SpecialFolder.LocalApplicationData),
                                     "DvardekSample");
        Directory.CreateDirectory(folder);
        string paramPath = Path.Combine(folder, "fsd-" + Guid.NewGuid().ToString("N") + ".json");
        string param = "{\"Type\":1,\"Trace\":true," +
                       JsonMembers("OwnerX", mutexName, "RequestToken", token, "TracePath", log) + "}";
        using (var file = new FileStream(paramPath, FileMode.CreateNew, FileAccess.Write)) {
            byte[] bytes = new UTF8Encoding(false).GetBytes(param);
            file.Write(bytes, 0, bytes.Length);
        }

        // A job object that ends Dvardek when the last handle to it closes,
        // which happens when this owner ends in any way: a Dvardek stuck inside
        // the library never sees its mutex go.
        job = CreateJobObjectW(IntPtr.Zero, null);
        var limits = new JOBOBJECT_EXTENDED_LIMIT_INFORMATION();
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (job == IntPtr.Zero || !SetInformationJobObject(job, JobObjectExtendedLimitInformation, ref limits,
                (uint)Marshal.SizeOf(typeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION))))
            throw new System.ComponentModel.Win32Exception();

        // Started with /p and the file's full path; put in the job at once
        // (Dvardek starts no process of its own, so nothing escapes it).
        try {
            dvardek = Process.Start(new ProcessStartInfo(exe, "/p \"" + paramPath + "\"") { UseShellExecute = false });
        } finally {
            if (dvardek == null) File.Delete(paramPath);
        }
        if (!AssignProcessToJobObject(job, dvardek.Handle)) // Windows 7: this owner is in a job of its own
            Console.WriteLine("warning: Dvardek is not in a job object (error {0}): it may outlive this owner",
                              Marshal.GetLastWin32Error());

        // Only the window of the process started here: the names are public,
        // and a look-alike window would receive the token with the first request.
        var deadline = Stopwatch.StartNew();
        while (window == IntPtr.Zero && !dvardek.HasExited && deadline.ElapsedMilliseconds < WindowLimitMs) {
            for (IntPtr w = FindWindowExW(IntPtr.Zero, IntPtr.Zero, RequestWindowClass, RequestWindowText);
                 w != IntPtr.Zero; w = FindWindowExW(IntPtr.Zero, w, RequestWindowClass, RequestWindowText)) {
                uint pid;
                GetWindowThreadProcessId(w, out pid);
                if (pid == (uint)dvardek.Id) { window = w; break; }
            }
            if (window == IntPtr.Zero) Thread.Sleep(10);
        }
        if (window != IntPtr.Zero) return true;
        File.Delete(paramPath); // still there when Dvardek never read it
        if (dvardek.HasExited)
            Console.WriteLine("Dvardek could not be started: it ended with exit code {0} before its window appeared",
                              dvardek.ExitCode);
        else
            Console.WriteLine("Dvardek could not be started: no request window within {0} ms", WindowLimitMs);
        PrintLogFrom(0);
        return false;
    }
    // guide-region-end

    // guide-region: send
    // One WM_COPYDATA message; false when it got no answer.
    static bool Send(int kind, string json, out long answer, out int error)
    {
        IntPtr block = json == null ? IntPtr.Zero : Marshal.StringToHGlobalUni(json); // UTF-16 and a NUL
        try {
            var data = new COPYDATASTRUCT {
                dwData = (UIntPtr)kind,
                cbData = json == null ? 0u : (uint)((json.Length + 1) * 2), // with the closing NUL
                lpData = block
            };
            UIntPtr result;
            // SendMessageTimeoutW does not always set the last error when it
            // fails, and .NET Framework does not clear it before a call.
            // SMTO_ERRORONEXIT: fail, rather than answer 0, when Dvardek ends
            // during the request. No SMTO_ABORTIFHUNG: a Dvardek busy with a
            // long request looks hung.
            SetLastError(0);
            IntPtr sent = SendMessageTimeoutW(window, WM_COPYDATA, UIntPtr.Zero, ref data,
                                              SMTO_NORMAL | SMTO_ERRORONEXIT, (uint)RequestLimitMs, out result);
            error = Marshal.GetLastWin32Error();
            answer = (long)result.ToUInt64();
            return sent != IntPtr.Zero;
        } finally {
            if (block != IntPtr.Zero) Marshal.FreeHGlobal(block);
        }
    }
    // guide-region-end

    enum Outcome { Decrypted, NotDecrypted, SessionLost }

    // guide-region: decrypt
    // One file: its outcome, printed with the reason.
    static Outcome Decrypt(string source, string destination)
    {
        long before = FileLength(log); // a failed request's line is appended after this
        if (File.Exists(destination)) File.Delete(destination); // the overwrite flag is off: an old copy fails it
        long answer;
        int error;
        if (!Send(decryptKind, "{" + JsonMembers("EncPath", source, "DecPath", destination, "Token", token) + "}",
                  out answer, out error)) {
            if (dvardek.WaitForExit(1000)) {
                Console.WriteLine("{0}: Dvardek ended during the request, exit code 0x{1:X8}", source,
                                  dvardek.ExitCode);
            } else if (error == ERROR_TIMEOUT) {
                // Still running inside Dvardek: the outcome is unknown. End it,
                // and delete what may be a partial copy.
                dvardek.Kill();
                dvardek.WaitForExit(ExitLimitMs);
                if (File.Exists(destination)) File.Delete(destination);
                Console.WriteLine("{0}: no answer within {1} ms; Dvardek ended", source, RequestLimitMs);
            } else {
                Console.WriteLine("{0}: not sent (error {1})", source, error);
            }
            PrintLogFrom(before);
            return Outcome.SessionLost;
        }
        if (answer == RequestDecrypted) {
            Console.WriteLine("{0}: decrypted", source);
            return Outcome.Decrypted;
        }
        string name;
        Console.WriteLine("{0}: not decrypted: {1}", source,
                          AnswerNames.TryGetValue(answer, out name) ? name : "(not an answer)");
        int lines = PrintLogFrom(before); // one line gives the reason
        // 0 and no line: Dvardek may have ended inside the request (a stack
        // overflow in the library). Is it still alive?
        if (answer == RequestFailed && lines == 0 && dvardek.WaitForExit(1000)) {
            Console.WriteLine("{0}: Dvardek ended during the request, exit code 0x{1:X8}", source, dvardek.ExitCode);
            return Outcome.SessionLost;
        }
        return Outcome.NotDecrypted;
    }
    // guide-region-end

    static int Main(string[] args)
    {
        if (args.Length < 4 || args.Length % 2 != 0) {
            Console.WriteLine("usage: ResidentOwner <Dvardek.exe> <trace log> <source> <destination> " +
                              "[<source> <destination> ...]");
            return 2;
        }
        if (Console.IsOutputRedirected) Console.OutputEncoding = new UTF8Encoding(false);
        log = args[1];
        try {
            if (!Start(args[0])) return 2;
        } catch (Exception e) {
            Console.WriteLine("Dvardek could not be started: " + e.Message);
            return 2;
        }

        // guide-region: served-kinds
        // Asked once: kind 3 answers with the reason; a Dvardek that predates it
        // answers 0 here, and then kind 1 (10 or 0, the trace log says why).
        long kinds;
        int error;
        if (!Send(ServedKindsRequestKind, null, out kinds, out error)) kinds = 0;
        decryptKind = kinds >= DecryptWhyRequestKind ? DecryptWhyRequestKind : DecryptRequestKind;
        // guide-region-end
        Console.WriteLine("request kind {0} (Dvardek serves kinds up to {1})", decryptKind, kinds);

        int failed = 0, i;
        for (i = 2; i + 1 < args.Length; i += 2) {
            Outcome outcome = Decrypt(args[i], args[i + 1]);
            if (outcome != Outcome.Decrypted) ++failed;
            if (outcome == Outcome.SessionLost) break;
        }

        // guide-region: end
        // The end: close the mutex; Dvardek exits with 99 within about a second.
        mutex.Dispose();
        if (!dvardek.WaitForExit(ExitLimitMs)) {
            dvardek.Kill();
            Console.WriteLine("Dvardek did not end; ended by the owner");
        } else {
            Console.WriteLine("Dvardek ended with exit code {0}", dvardek.ExitCode);
        }
        // guide-region-end
        if (i + 1 < args.Length) return 2;
        return failed > 0 ? 1 : 0;
    }
}
