// DvardekClient: the owner's side of Dvardek in C#, one file.
//
// Add it to a project as it is, or build it as an assembly of its own
// ("csc /t:library DvardekClient.cs"). .NET Framework 4.5 or later, or .NET 6
// or later on Windows; no package beyond the framework; 32-bit and 64-bit
// owners alike (the declarations below hold on both widths).
//
// Errors are exceptions: DvardekException says what failed (its Reason),
// with the system's error code and Dvardek's exit code where there is one.
using System;
using System.Collections.Generic;
using System.ComponentModel;
using System.IO;
using System.Runtime.InteropServices;
using System.Security.Cryptography;
using System.Text;
using System.Threading;

namespace Dvardek.Client
{
    // Dvardek's wire contract (contract/WireContract.h in Dvardek's source,
    // "Wire contract" in INTEGRATION.md). These values never change.
    public static class DvardekContract
    {
        public const string RequestWindowClass = "TDlgvardekMain";
        public const string RequestWindowText = "DlgvardekMain";
        public const string ExitCodeSwitch = "/e";
        public const string ExitCodeSwitchElse = "-e";
        public const int DecryptRequestKind = 1;     // answered 10 or 0; the trace log says why
        public const int ServedKindsRequestKind = 2; // no payload; the highest kind served, 0 before there was one
        public const int DecryptWhyRequestKind = 3;  // the same payload as kind 1, answered with the reason
        public const int HighestRequestKind = 3;
        public const int RequestFailed = 0;
        public const int RequestDecrypted = 10;
        public const int RequestNotProtected = 20;
        public const int RequestSourceMissing = 21;
        public const int RequestPathRefused = 22;
        public const int RequestTargetRefused = 23;
        public const int RequestNoLibrary = 30;
        public const int RequestUnreadable = 31;
        public const int RequestUnknownType = 32;
        public const int RequestNoHeader = 33;
        public const int RequestNoFsDir = 34;
        public const int RequestExtractFailed = 35;
        public const int RequestLibraryFault = 40;
        public const int RequestError = 41;
        public const int RequestTokenRefused = 50;
        public const int RequestMalformed = 51;
        public const int RequestBusy = 52;
        public const int ExitNormal = 0;
        public const int ExitStartupFailed = 3;
        public const int ExitOwnerMutexEmpty = 98;
        public const int ExitOwnerGone = 99;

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

        // The answer's name ("decrypted", "source-missing", ...); null for a
        // value that is no answer.
        public static string AnswerName(long answer)
        {
            string name;
            return AnswerNames.TryGetValue(answer, out name) ? name : null;
        }
    }

    public enum DvardekFailure
    {
        StartFailed,   // a step of the start failed (NativeError)
        EndedAtStart,  // Dvardek ended before its window appeared (ExitCode)
        TimedOut,      // no window, answer or end within the limit; Dvardek was ended
        ResidentDied,  // Dvardek ended during the request (ExitCode)
        SendFailed     // refused while Dvardek lives (NativeError 5: a sender of lower integrity)
    }

    public class DvardekException : Exception
    {
        public DvardekException(DvardekFailure reason, string message, int nativeError = 0, long? exitCode = null)
            : base(message)
        {
            Reason = reason;
            NativeError = nativeError;
            ExitCode = exitCode;
        }

        public DvardekFailure Reason { get; private set; }
        public int NativeError { get; private set; }
        public long? ExitCode { get; private set; }
    }

    // guide-region: interop
    // Win32, as the Windows SDK declares it. No compiler checks these against
    // the SDK: the field and parameter types are chosen so that the layouts
    // match on 32-bit and 64-bit (IntPtr and UIntPtr for what is
    // pointer-sized there).
    static class Native
    {
        public const uint WM_COPYDATA = 0x004A;
        public const uint SMTO_NORMAL = 0x0000;
        public const uint SMTO_ERRORONEXIT = 0x0020;
        public const int ERROR_TIMEOUT = 1460;
        public const int ERROR_ALREADY_EXISTS = 183;
        public const int JobObjectExtendedLimitInformation = 9;
        public const uint JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE = 0x2000;
        public const uint CREATE_SUSPENDED = 0x00000004;
        public const uint CREATE_BREAKAWAY_FROM_JOB = 0x01000000;
        public const uint WAIT_OBJECT_0 = 0;

        [StructLayout(LayoutKind.Sequential)]
        public struct COPYDATASTRUCT
        {
            public UIntPtr dwData; // ULONG_PTR
            public uint cbData;
            public IntPtr lpData;
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct JOBOBJECT_BASIC_LIMIT_INFORMATION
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
        public struct IO_COUNTERS
        {
            public ulong ReadOperationCount;
            public ulong WriteOperationCount;
            public ulong OtherOperationCount;
            public ulong ReadTransferCount;
            public ulong WriteTransferCount;
            public ulong OtherTransferCount;
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct JOBOBJECT_EXTENDED_LIMIT_INFORMATION
        {
            public JOBOBJECT_BASIC_LIMIT_INFORMATION BasicLimitInformation;
            public IO_COUNTERS IoInfo;
            public UIntPtr ProcessMemoryLimit;
            public UIntPtr JobMemoryLimit;
            public UIntPtr PeakProcessMemoryUsed;
            public UIntPtr PeakJobMemoryUsed;
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct STARTUPINFOW
        {
            public uint cb;
            public IntPtr lpReserved;
            public IntPtr lpDesktop;
            public IntPtr lpTitle;
            public uint dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags;
            public ushort wShowWindow;
            public ushort cbReserved2;
            public IntPtr lpReserved2;
            public IntPtr hStdInput;
            public IntPtr hStdOutput;
            public IntPtr hStdError;
        }

        [StructLayout(LayoutKind.Sequential)]
        public struct PROCESS_INFORMATION
        {
            public IntPtr hProcess;
            public IntPtr hThread;
            public uint dwProcessId;
            public uint dwThreadId;
        }

        [DllImport("user32.dll", CharSet = CharSet.Unicode, ExactSpelling = true, SetLastError = true)]
        public static extern IntPtr SendMessageTimeoutW(IntPtr hWnd, uint Msg, UIntPtr wParam, ref COPYDATASTRUCT lParam,
                                                        uint fuFlags, uint uTimeout, out UIntPtr lpdwResult);

        [DllImport("user32.dll", CharSet = CharSet.Unicode, ExactSpelling = true, SetLastError = true)]
        public static extern IntPtr FindWindowExW(IntPtr hWndParent, IntPtr hWndChildAfter, string lpszClass,
                                                  string lpszWindow);

        [DllImport("user32.dll", ExactSpelling = true, SetLastError = true)]
        public static extern uint GetWindowThreadProcessId(IntPtr hWnd, out uint lpdwProcessId);

        [DllImport("kernel32.dll", CharSet = CharSet.Unicode, ExactSpelling = true, SetLastError = true)]
        public static extern IntPtr CreateJobObjectW(IntPtr lpJobAttributes, string lpName);

        [DllImport("kernel32.dll", ExactSpelling = true, SetLastError = true)]
        public static extern bool SetInformationJobObject(IntPtr hJob, int JobObjectInformationClass,
                                                          ref JOBOBJECT_EXTENDED_LIMIT_INFORMATION lpJobObjectInformation,
                                                          uint cbJobObjectInformationLength);

        [DllImport("kernel32.dll", ExactSpelling = true, SetLastError = true)]
        public static extern bool AssignProcessToJobObject(IntPtr hJob, IntPtr hProcess);

        [DllImport("kernel32.dll", CharSet = CharSet.Unicode, ExactSpelling = true, SetLastError = true)]
        public static extern bool CreateProcessW(string lpApplicationName, StringBuilder lpCommandLine,
                                                 IntPtr lpProcessAttributes, IntPtr lpThreadAttributes,
                                                 bool bInheritHandles, uint dwCreationFlags, IntPtr lpEnvironment,
                                                 string lpCurrentDirectory, ref STARTUPINFOW lpStartupInfo,
                                                 out PROCESS_INFORMATION lpProcessInformation);

        [DllImport("kernel32.dll", ExactSpelling = true, SetLastError = true)]
        public static extern uint ResumeThread(IntPtr hThread);

        [DllImport("kernel32.dll", ExactSpelling = true, SetLastError = true)]
        public static extern uint WaitForSingleObject(IntPtr hHandle, uint dwMilliseconds);

        [DllImport("kernel32.dll", ExactSpelling = true, SetLastError = true)]
        public static extern bool GetExitCodeProcess(IntPtr hProcess, out uint lpExitCode);

        [DllImport("kernel32.dll", ExactSpelling = true, SetLastError = true)]
        public static extern bool TerminateProcess(IntPtr hProcess, uint uExitCode);

        [DllImport("kernel32.dll", ExactSpelling = true, SetLastError = true)]
        public static extern bool CloseHandle(IntPtr hObject);

        [DllImport("kernel32.dll", ExactSpelling = true)]
        public static extern void SetLastError(uint dwErrCode);
    }
    // guide-region-end

    // Dvardek's process: started suspended into a job object that ends it
    // when the last handle to the job closes, which happens when this owner
    // ends in any way (a Dvardek stuck inside the library never sees its
    // mutex go), and resumed only once it is in the job.
    sealed class JobProcess : IDisposable
    {
        IntPtr process, job;

        public JobProcess(string exe, string paramPath)
        {
            try {
                Start(exe, paramPath);
            } catch {
                Dispose();
                throw;
            }
        }

        void Start(string exe, string paramPath)
        {
            job = Native.CreateJobObjectW(IntPtr.Zero, null);
            var limits = new Native.JOBOBJECT_EXTENDED_LIMIT_INFORMATION();
            limits.BasicLimitInformation.LimitFlags = Native.JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            if (job == IntPtr.Zero || !Native.SetInformationJobObject(job, Native.JobObjectExtendedLimitInformation,
                    ref limits, (uint)Marshal.SizeOf(typeof(Native.JOBOBJECT_EXTENDED_LIMIT_INFORMATION))))
                throw Failed("make the job object");
            var startup = new Native.STARTUPINFOW { cb = (uint)Marshal.SizeOf(typeof(Native.STARTUPINFOW)) };
            var command = "\"" + exe + "\" /p \"" + paramPath + "\"";
            Native.PROCESS_INFORMATION started;
            // Windows 7 puts no process into a second job: when this owner
            // runs in a job, Dvardek is started again outside it where that job
            // allows, and never resumed where nothing would end it with us.
            for (uint flags = Native.CREATE_SUSPENDED;; flags |= Native.CREATE_BREAKAWAY_FROM_JOB) {
                if (!Native.CreateProcessW(exe, new StringBuilder(command), IntPtr.Zero, IntPtr.Zero, false, flags,
                                           IntPtr.Zero, null, ref startup, out started))
                    throw Failed("start Dvardek");
                if (Native.AssignProcessToJobObject(job, started.hProcess)) break;
                var e = Failed("put Dvardek in the job object");
                Native.TerminateProcess(started.hProcess, 1);
                Native.CloseHandle(started.hThread);
                Native.CloseHandle(started.hProcess);
                if ((flags & Native.CREATE_BREAKAWAY_FROM_JOB) != 0) throw e;
            }
            process = started.hProcess;
            Id = started.dwProcessId;
            Native.ResumeThread(started.hThread);
            Native.CloseHandle(started.hThread);
        }

        static DvardekException Failed(string step)
        {
            int error = Marshal.GetLastWin32Error();
            return new DvardekException(DvardekFailure.StartFailed,
                                        "cannot " + step + ": " + new Win32Exception(error).Message, error);
        }

        public uint Id { get; private set; }

        // Whether it has ended, waiting up to limitMs for a process on its way out.
        public bool WaitForExit(int limitMs) { return Native.WaitForSingleObject(process, (uint)limitMs) == Native.WAIT_OBJECT_0; }

        public long ExitCode
        {
            get {
                uint code;
                Native.GetExitCodeProcess(process, out code);
                return code;
            }
        }

        public void Kill(int limitMs)
        {
            Native.TerminateProcess(process, 1);
            WaitForExit(limitMs);
        }

        public void Dispose()
        {
            if (process != IntPtr.Zero) Native.CloseHandle(process);
            if (job != IntPtr.Zero) Native.CloseHandle(job); // ends whatever is left of it
            process = job = IntPtr.Zero;
        }
    }

    static class ParamFile
    {
        // guide-region: json-string
        // A JSON string, as a JSON library writes it (on .NET 6 or later,
        // System.Text.Json.JsonSerializer.Serialize(text) does the same): never
        // build JSON with a format string, since every backslash of a path starts
        // an escape in JSON.
        public static string JsonString(string text)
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
        public static string Members(params string[] keysAndValues)
        {
            var members = new List<string>();
            for (int i = 0; i + 1 < keysAndValues.Length; i += 2)
                members.Add(JsonString(keysAndValues[i]) + ":" + JsonString(keysAndValues[i + 1]));
            return string.Join(",", members);
        }

        // The parameter file: UTF-8 without byte-order mark, in a folder of the
        // user's local application data (open to this user, the administrators
        // and the system only: it may hold the token), under a new name.
        public static string Write(string json)
        {
            string folder = Path.Combine(Environment.GetFolderPath(Environment.SpecialFolder.LocalApplicationData),
                                         "DvardekOwner");
            Directory.CreateDirectory(folder);
            string path = Path.Combine(folder, "fsd-" + Guid.NewGuid().ToString("N") + ".json");
            using (var file = new FileStream(path, FileMode.CreateNew, FileAccess.Write)) {
                byte[] bytes = new UTF8Encoding(false).GetBytes(json);
                file.Write(bytes, 0, bytes.Length);
            }
            return path;
        }

        // Dvardek deletes the file as soon as it has read it: one still there was never read.
        public static void Remove(string path)
        {
            try { File.Delete(path); } catch (IOException) { } catch (UnauthorizedAccessException) { }
        }
    }

    public static class DvardekLog
    {
        // guide-region: read-log
        // The lines the trace log gained from byte offset "offset" on, which
        // moves past them. Dvardek opens, appends to and closes the log for each
        // line: read it with FileShare.ReadWrite | FileShare.Delete, or either
        // side meets a sharing violation. A line still being written is left
        // for the next call.
        public static List<string> ReadGained(string path, ref long offset)
        {
            var lines = new List<string>();
            if (path == null || !File.Exists(path)) return lines;
            using (var file = new FileStream(path, FileMode.Open, FileAccess.Read, FileShare.ReadWrite | FileShare.Delete)) {
                if (file.Length <= offset) return lines;
                file.Seek(offset, SeekOrigin.Begin);
                var bytes = new byte[Math.Min(file.Length - offset, 1 << 24)];
                int read = 0, n;
                while (read < bytes.Length && (n = file.Read(bytes, read, bytes.Length - read)) > 0) read += n;
                int end = read;
                while (end >= 2 && !(bytes[end - 2] == '\r' && bytes[end - 1] == '\n')) --end;
                if (end < 2) return lines;
                string text = new UTF8Encoding(false).GetString(bytes, 0, end - 2);
                lines.AddRange(text.Split(new[] { "\r\n" }, StringSplitOptions.None));
                offset += end;
            }
            return lines;
        }
        // guide-region-end
    }

    // One resident Dvardek: Start it, Decrypt files, Stop it (or Dispose,
    // which stops it too).
    public sealed class DvardekResident : IDisposable
    {
        readonly JobProcess process;
        readonly Mutex mutex; // a field: a Mutex that is collected closes its handle, and Dvardek ends
        readonly IntPtr window;
        readonly string token;
        long logOffset;
        bool stopped;

        public int RequestLimitMs { get; set; }
        public int ExitLimitMs { get; set; }
        public string TracePath { get; private set; }  // absolute; null without a log
        public int DecryptKind { get; private set; }   // 3, or 1 for an older Dvardek
        public long ServedKinds { get; private set; }  // the answer to kind 2; 0 from an older Dvardek
        public long ExitCode { get { return process.ExitCode; } }

        // guide-region: start
        // Starts Dvardek resident: an owner mutex created new, a request token,
        // the parameter file in a private folder, Dvardek started suspended in
        // its job and resumed, its window found by process id, and the request
        // kind asked once. tracePath: the trace log (made absolute) or null.
        public DvardekResident(string exe, string tracePath, int windowLimitMs = 30000)
        {
            RequestLimitMs = 120000; // set it from your largest documents
            ExitLimitMs = 60000;
            TracePath = tracePath == null ? null : Path.GetFullPath(tracePath);

            // A name no other start uses, in this session, created here: a name
            // that already exists belongs to someone else, whose handle would
            // keep Dvardek alive. .NET's Mutex is not inheritable.
            bool createdNew;
            string mutexName = @"Local\Dvardek-" + Guid.NewGuid().ToString("N");
            mutex = new Mutex(false, mutexName, out createdNew);
            if (!createdNew) {
                mutex.Dispose();
                throw new DvardekException(DvardekFailure.StartFailed, "the owner mutex exists already",
                                           Native.ERROR_ALREADY_EXISTS);
            }
            // A new token for every start: 16 random bytes as 32 hexadecimal digits.
            var random = new byte[16];
            using (var generator = RandomNumberGenerator.Create()) generator.GetBytes(random);
            token = BitConverter.ToString(random).Replace("-", "");

            string json = "{\"Type\":1," + ParamFile.Members("OwnerX", mutexName, "RequestToken", token);
            if (TracePath != null) json += ",\"Trace\":true," + ParamFile.Members("TracePath", TracePath);
            string paramPath = ParamFile.Write(json + "}");
            try {
                process = new JobProcess(exe, paramPath);
                // Only the window of the process started here: the names are public,
                // and a look-alike window would receive the token with the first request.
                var deadline = DateTime.UtcNow.AddMilliseconds(windowLimitMs);
                while ((window = FindWindow(process.Id)) == IntPtr.Zero) {
                    if (process.WaitForExit(0))
                        throw new DvardekException(DvardekFailure.EndedAtStart, "Dvardek ended with exit code " +
                                                   process.ExitCode + " before its window appeared", 0, process.ExitCode);
                    if (DateTime.UtcNow >= deadline) {
                        process.Kill(ExitLimitMs);
                        throw new DvardekException(DvardekFailure.TimedOut, "no request window in time");
                    }
                    Thread.Sleep(10);
                }
            } catch {
                ParamFile.Remove(paramPath);
                if (process != null) process.Dispose();
                mutex.Dispose();
                throw;
            }

            // Asked once: kind 3 answers with the reason; a Dvardek that predates it
            // answers 0 here, and then kind 1 (10 or 0, the trace log says why).
            long kinds;
            int error;
            if (!Send(DvardekContract.ServedKindsRequestKind, null, windowLimitMs, out kinds, out error)) kinds = 0;
            ServedKinds = kinds;
            DecryptKind = kinds >= DvardekContract.DecryptWhyRequestKind ? DvardekContract.DecryptWhyRequestKind
                                                                          : DvardekContract.DecryptRequestKind;
        }
        // guide-region-end

        static IntPtr FindWindow(uint processId)
        {
            for (IntPtr w = Native.FindWindowExW(IntPtr.Zero, IntPtr.Zero, DvardekContract.RequestWindowClass,
                                                 DvardekContract.RequestWindowText);
                 w != IntPtr.Zero; w = Native.FindWindowExW(IntPtr.Zero, w, DvardekContract.RequestWindowClass,
                                                             DvardekContract.RequestWindowText)) {
                uint pid;
                Native.GetWindowThreadProcessId(w, out pid);
                if (pid == processId) return w;
            }
            return IntPtr.Zero;
        }

        // guide-region: send
        // One WM_COPYDATA message; false when it got no answer.
        bool Send(int kind, string json, int limitMs, out long answer, out int error)
        {
            IntPtr block = json == null ? IntPtr.Zero : Marshal.StringToHGlobalUni(json); // UTF-16 and a NUL
            try {
                var data = new Native.COPYDATASTRUCT {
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
                Native.SetLastError(0);
                IntPtr sent = Native.SendMessageTimeoutW(window, Native.WM_COPYDATA, UIntPtr.Zero, ref data,
                                                         Native.SMTO_NORMAL | Native.SMTO_ERRORONEXIT, (uint)limitMs,
                                                         out result);
                error = Marshal.GetLastWin32Error();
                answer = (long)result.ToUInt64();
                return sent != IntPtr.Zero;
            } finally {
                if (block != IntPtr.Zero) Marshal.FreeHGlobal(block);
            }
        }
        // guide-region-end

        // guide-region: decrypt
        // One decryption: the answer (with kind 3 the reason, with kind 1 10 or
        // 0). A DvardekException ends the session: TimedOut (Dvardek was ended;
        // the outcome is unknown, a partial destination may remain),
        // ResidentDied, or SendFailed.
        public long Decrypt(string source, string destination)
        {
            long logBefore = LogLength();
            long answer;
            int error;
            string json = "{" + ParamFile.Members("EncPath", source, "DecPath", destination, "Token", token) + "}";
            if (!Send(DecryptKind, json, RequestLimitMs, out answer, out error)) {
                // Error 5 means a sender of lower integrity refused, or a Dvardek
                // that died during the request: only whether it lives tells them apart.
                if (process.WaitForExit(1000))
                    throw new DvardekException(DvardekFailure.ResidentDied, "Dvardek ended during the request",
                                               error, process.ExitCode);
                if (error == Native.ERROR_TIMEOUT) {
                    process.Kill(ExitLimitMs); // still running inside Dvardek: the outcome is unknown
                    throw new DvardekException(DvardekFailure.TimedOut, "no answer in time; Dvardek ended", error);
                }
                throw new DvardekException(DvardekFailure.SendFailed, "not sent: " + new Win32Exception(error).Message,
                                           error);
            }
            // 0 that kind 3 never gives, or kind 1's 0 with no line for it:
            // Windows may answer so for a Dvardek that ended inside the request
            // (a stack overflow in the library). Is it still alive?
            if (answer == DvardekContract.RequestFailed &&
                (DecryptKind != DvardekContract.DecryptRequestKind || LogLength() == logBefore) &&
                process.WaitForExit(1000))
                throw new DvardekException(DvardekFailure.ResidentDied, "Dvardek ended during the request", 0,
                                           process.ExitCode);
            return answer;
        }
        // guide-region-end

        long LogLength()
        {
            var info = TracePath == null ? null : new FileInfo(TracePath);
            return info != null && info.Exists ? info.Length : -1;
        }

        // The lines the trace log gained since the last call.
        public List<string> ReadLogGained() { return DvardekLog.ReadGained(TracePath, ref logOffset); }

        // guide-region: end
        // The end: release the mutex; Dvardek exits with 99 within about a
        // second, or once the request it serves is answered. Its exit code; a
        // DvardekException (TimedOut) when it had to be ended.
        public long Stop()
        {
            if (!stopped) {
                stopped = true;
                mutex.Dispose();
                if (!process.WaitForExit(ExitLimitMs)) {
                    process.Kill(ExitLimitMs);
                    process.Dispose();
                    throw new DvardekException(DvardekFailure.TimedOut, "Dvardek did not end; ended by the owner");
                }
            }
            long code = process.ExitCode;
            process.Dispose();
            return code;
        }
        // guide-region-end

        public void Dispose()
        {
            try {
                Stop();
            } catch (DvardekException) {
            }
        }
    }

    public static class DvardekOneShot
    {
        // guide-region: oneshot
        // One one-shot run in a job object that asks for the answer as the exit
        // code: DvardekContract.RequestDecrypted or the reason, or the code of a
        // Dvardek that did not end by itself (a crash); 0 from a Dvardek that
        // predates the exit code (its log says what became of the file).
        // tracePath (made absolute) may be null. A DvardekException: it could
        // not be started, or did not end within limitMs and was ended.
        public static long Run(string exe, string source, string destination, string tracePath, int limitMs = 60000)
        {
            string json = "{" + ParamFile.Members("EncPath", source, "DecPath", destination) + ",\"ExitCode\":true";
            if (tracePath != null) json += ",\"Trace\":true," + ParamFile.Members("TracePath", Path.GetFullPath(tracePath));
            string paramPath = ParamFile.Write(json + "}");
            try {
                using (var process = new JobProcess(exe, paramPath)) {
                    if (!process.WaitForExit(limitMs)) {
                        process.Kill(limitMs);
                        throw new DvardekException(DvardekFailure.TimedOut, "Dvardek did not end in time; ended",
                                                   Native.ERROR_TIMEOUT, process.ExitCode);
                    }
                    return process.ExitCode;
                }
            } finally {
                ParamFile.Remove(paramPath);
            }
        }
        // guide-region-end
    }
}
