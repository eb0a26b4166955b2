package com.vorlan.optimizer;

/**
 * The native methods of libvorlan.so for the optimizer. Each one forwards to
 * one function of the C interface: handles (optimizers, attributes,
 * solutions, phases, arrays, collections, arguments, evaluation points,
 * hooks) travel as longs, texts as UTF-8 byte arrays, intervals as
 * VnInterval. Failures reach Java through the exception hook installed with
 * setExceptionCallback: the native method returns its failure value and the
 * exception surfaces when it returns.
 */
public final class EntryPoint {
    private EntryPoint() {}

    /** Target of a solver callback. */
    public interface NativeCallbackHook {
        void call();
    }

    /** Receives the optimizer's log, one block of bytes per call. */
    public interface LogWriterHook {
        void write(byte[] text);
    }

    /** An external function returning an integer. */
    public interface IntNativeFunctionHook {
        long call(long arguments);
    }

    /** An external function returning a double. */
    public interface DoubleNativeFunctionHook {
        double call(long arguments);
    }

    /** An external function returning a double, with its gradient. */
    public interface DoubleNativeFunctionWithGradientHook {
        double call(long arguments);

        void callGradient(long arguments, long gradient);
    }

    /** An external function filling an integer or double array. */
    public interface ArrayNativeFunctionHook {
        void call(long arguments, long result);
    }

    // ---- Errors and hooks ----
    public static native void setExceptionCallback(long hook);
    public static native long createNativeExceptionHook();
    public static native long createNativeCallbackHook(NativeCallbackHook target);
    public static native long createIntNativeFunctionHook(IntNativeFunctionHook target);
    public static native long createDoubleNativeFunctionHook(DoubleNativeFunctionHook target);
    public static native long createDoubleNativeFunctionWithGradientHook(DoubleNativeFunctionWithGradientHook target);
    public static native long createArrayNativeFunctionHook(ArrayNativeFunctionHook target);
    public static native long createNativeLogWriterHook(LogWriterHook target);
    public static native void deleteNativeHook(long hook);
    public static native boolean checkLastError();
    public static native void interrupt(byte[] message);
    public static native int versionCode();

    // ---- Checks ----
    public static native boolean checkModeling(long optimizer);
    public static native boolean checkPausedOrStopped(long optimizer);
    public static native boolean checkModelingOrStopped(long optimizer);
    public static native boolean checkNotRunning(long optimizer);
    public static native boolean checkStopped(long optimizer);
    public static native boolean checkExprIndex(long optimizer, int expr);
    public static native boolean checkOperator(long optimizer, int expr, int op);

    // ---- Optimizer ----
    public static native long createOptimizer();
    public static native void deleteOptimizer(long optimizer);
    public static native int state(long optimizer);
    public static native void close(long optimizer);
    public static native void solve(long optimizer);
    public static native void stop(long optimizer);
    public static native void open(long optimizer);
    public static native boolean isClosed(long optimizer);
    public static native long params(long optimizer);
    public static native long stats(long optimizer);
    public static native long bestSolution(long optimizer);
    public static native byte[] toString(long optimizer);
    public static native void saveEnvironment(long optimizer, byte[] fileName);
    public static native void loadEnvironment(long optimizer, byte[] fileName);
    public static native void addCallback(long optimizer, int type, long hook);
    public static native void addCallback2(long optimizer, int type, long hook, long iterationBetweenTicks,
            int timeBetweenTicks, boolean flag);
    public static native boolean removeCallback(long optimizer, int type, long hook);
    public static native void setLogWriter(long optimizer, long hook, int colourMode);
    public static native long addPhase(long optimizer);
    public static native long phase(long optimizer, int index);
    public static native int nbPhases(long optimizer);
    public static native long phaseParams(long phase);
    public static native byte[] phaseToString(long phase);
    public static native void computeIIS(long optimizer);
    public static native int iisNbCauses(long optimizer);
    public static native int iisCause(long optimizer, int index);
    public static native byte[] iisToString(long optimizer);

    // ---- Attributes ----
    public static native long globals();
    public static native boolean attrsIsDefined(long attrs, byte[] name);
    public static native int attrsType(long attrs, byte[] name);
    public static native boolean attrsGetBool(long attrs, byte[] name);
    public static native int attrsGetInt(long attrs, byte[] name);
    public static native long attrsGetLong(long attrs, byte[] name);
    public static native double attrsGetDouble(long attrs, byte[] name);
    public static native byte[] attrsGetString(long attrs, byte[] name);
    public static native void attrsSetBool(long attrs, byte[] name, boolean value);
    public static native void attrsSetInt(long attrs, byte[] name, int value);
    public static native void attrsSetLong(long attrs, byte[] name, long value);
    public static native void attrsSetDouble(long attrs, byte[] name, double value);
    public static native void attrsSetString(long attrs, byte[] name, byte[] value);
    public static native byte[] attrsToString(long attrs);
    public static native long exprAttrs(long optimizer, int expr);

    // ---- Constants, external functions and expressions ----
    public static native int createIntConstant(long optimizer, long value);
    public static native int createDoubleConstant(long optimizer, double value);
    public static native int createIntConstArray(long optimizer, long[] values, int count);
    public static native int createDoubleConstArray(long optimizer, double[] values, int count);
    public static native int createIntExternalFunction(long optimizer, long hook);
    public static native int createDoubleExternalFunction(long optimizer, long hook);
    public static native int createDoubleExternalFunctionWithGradient(long optimizer, long hook);
    public static native int createIntArrayExternalFunction(long optimizer, long hook);
    public static native int createDoubleArrayExternalFunction(long optimizer, long hook);
    public static native int createExpression(long optimizer, int op);
    public static native int createExpression1(long optimizer, int op, int operand0);
    public static native int createExpression2(long optimizer, int op, int operand0, int operand1);
    public static native int createExpression3(long optimizer, int op, int operand0, int operand1, int operand2);
    public static native int createExpressionN(long optimizer, int op, int[] operands, int count);

    // ---- Model lists and queries ----
    public static native int nbExpressions(long optimizer);
    public static native int nbDecisions(long optimizer);
    public static native int nbConstraints(long optimizer);
    public static native int nbObjectives(long optimizer);
    public static native int nbOperands(long optimizer);
    public static native int decision(long optimizer, int position);
    public static native int constraint(long optimizer, int position);
    public static native int objective(long optimizer, int position);
    public static native int objectiveDirection(long optimizer, int position);
    public static native void addConstraint(long optimizer, int expr);
    public static native void removeConstraint(long optimizer, int position);
    public static native void removeConstraintWithExpr(long optimizer, int expr);
    public static native void addObjective(long optimizer, int expr, int direction);
    public static native void removeObjective(long optimizer, int position);
    public static native int expressionWithName(long optimizer, byte[] name);
    public static native boolean exprIsObjective(long optimizer, int expr);
    public static native boolean exprIsConstraint(long optimizer, int expr);
    public static native boolean exprIsDecision(long optimizer, int expr);
    public static native int exprOperator(long optimizer, int expr);
    public static native int exprType(long optimizer, int expr);
    public static native int exprNbOperands(long optimizer, int expr);
    public static native int exprOperand(long optimizer, int expr, int position);

    // ---- Expression editing ----
    public static native void exprSetOperand(long optimizer, int expr, int position, int operand);
    public static native void exprAddOperand(long optimizer, int expr, int operand);
    public static native void exprAddOperands(long optimizer, int expr, int[] operands, int count);
    public static native void exprAddIntOperands(long optimizer, int expr, long[] operands, int count);
    public static native void exprAddDoubleOperands(long optimizer, int expr, double[] operands, int count);
    public static native void exprReserveOperands(long optimizer, int expr, int count);
    public static native int exprFlags(long optimizer, int expr);
    public static native void exprSetFlags(long optimizer, int expr, int clearFlags, int setFlags);
    public static native byte[] exprName(long optimizer, int expr);
    public static native void exprSetName(long optimizer, int expr, byte[] name);
    public static native byte[] exprToString(long optimizer, int expr);
    public static native byte[] modelToString(long optimizer);

    // ---- Objective thresholds ----
    public static native long intObjectiveThreshold(long optimizer, int position);
    public static native double doubleObjectiveThreshold(long optimizer, int position);
    public static native void setIntObjectiveThreshold(long optimizer, int position, long threshold);
    public static native void setDoubleObjectiveThreshold(long optimizer, int position, double threshold);

    // ---- Solutions ----
    public static native int solutionStatus(long solution);
    public static native long solutionIntObjectiveBound(long solution, int objIndex);
    public static native double solutionDoubleObjectiveBound(long solution, int objIndex);
    public static native double solutionObjectiveGap(long solution, int objIndex);
    public static native boolean solutionIsViolated(long solution, int expr);
    public static native boolean solutionIsUndefined(long solution, int expr);
    public static native long solutionIntValue(long solution, int expr);
    public static native double solutionDoubleValue(long solution, int expr);
    public static native VnInterval solutionIntervalValue(long solution, int expr);
    public static native long solutionCollectionValue(long solution, int expr);
    public static native long solutionArrayValue(long solution, int expr);
    public static native void solutionClear(long solution);
    public static native void solutionSetIntValue(long solution, int expr, long value);
    public static native void solutionSetDoubleValue(long solution, int expr, double value);
    public static native void solutionSetIntervalValue(long solution, int expr, VnInterval value);
    public static native void solutionCollectionClear(long solution, int expr);
    public static native void solutionCollectionAdd(long solution, int expr, long value);
    public static native void solutionCollectionAddAll(long solution, int expr, long[] values, int count);
    public static native void solutionCollectionAddAll32Bits(long solution, int expr, int[] values, int count);

    // ---- Intervals, collections, arguments and arrays ----
    public static native byte[] intervalToString(VnInterval interval);
    public static native int collectionCount(long collection);
    public static native long collectionGet(long collection, int position);
    public static native boolean collectionContains(long collection, long value);
    public static native void collectionCopy(long collection, long[] output, int size);
    public static native byte[] collectionToString(long collection);
    public static native int argumentsCount(long arguments);
    public static native int argumentsType(long arguments, int position);
    public static native boolean argumentsIsUndefined(long arguments, int position);
    public static native long argumentsGetInt(long arguments, int position);
    public static native double argumentsGetDouble(long arguments, int position);
    public static native VnInterval argumentsGetInterval(long arguments, int position);
    public static native long argumentsGetArray(long arguments, int position);
    public static native long argumentsGetCollection(long arguments, int position);
    public static native int arrayCount(long array);
    public static native int arrayType(long array);
    public static native boolean arrayIsUndefined(long array, int position);
    public static native long arrayGetInt(long array, int position);
    public static native double arrayGetDouble(long array, int position);
    public static native VnInterval arrayGetInterval(long array, int position);
    public static native long arrayGetCollection(long array, int position);
    public static native long arrayGetArray(long array, int position);
    public static native void arrayCopyInt(long array, long[] output, int size);
    public static native void arrayCopyDouble(long array, double[] output, int size);
    public static native void arrayAddInt(long array, long value);
    public static native void arrayAddDouble(long array, double value);
    public static native void arrayAddInterval(long array, VnInterval value);
    public static native void arraySetInt(long array, int position, long value);
    public static native void arraySetDouble(long array, int position, double value);
    public static native void arraySetInterval(long array, int position, VnInterval value);
    public static native void arrayClear(long array);
    public static native byte[] arrayToString(long array);

    // ---- Evaluation points ----
    public static native long createEvaluationPoint(long optimizer, int expr);
    public static native int getNbEvaluationPoints(long optimizer, int expr);
    public static native long getEvaluationPoint(long optimizer, int expr, int index);
    public static native int evaluationPointReturnType(long point);
    public static native long evaluationPointIntReturnValue(long point);
    public static native double evaluationPointDoubleReturnValue(long point);
    public static native long evaluationPointArrayReturnValue(long point);
    public static native void evaluationPointSetIntReturnValue(long point, long value);
    public static native void evaluationPointSetDoubleReturnValue(long point, double value);
    public static native void evaluationPointSetIntArrayReturnValue(long point, long[] values, int count);
    public static native void evaluationPointSetDoubleArrayReturnValue(long point, double[] values, int count);
    public static native int evaluationPointNbArguments(long point);
    public static native int evaluationPointArgumentType(long point, int position);
    public static native long evaluationPointIntArgument(long point, int position);
    public static native double evaluationPointDoubleArgument(long point, int position);
    public static native void evaluationPointAddIntArgument(long point, long value);
    public static native void evaluationPointAddDoubleArgument(long point, double value);
    public static native void evaluationPointSetIntArgument(long point, int position, long value);
    public static native void evaluationPointSetDoubleArgument(long point, int position, double value);
}
